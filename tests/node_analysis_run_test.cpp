// The NodeAnalysis operator end to end: arc table in, one row per node out
// with its social degree, best neighbour social degree, leader flags and
// core numbers.
#include "operators/ActionNodeAnalysis.h"
#include "tests/TestHost.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <array>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using testhost::CapturingUI;
using testhost::Harness;

// id, social degree, best neighbour, non-strict, strict, standard core.
struct Row {
    uint32_t id, social, best, nonStrict, strict, core;
    double weighted;
    // The weighted core is compared with no tolerance, so tests that compare whole rows demand the
    // same double from both sides.
    bool operator==(const Row&) const = default;
};

// GoogleTest finds this through Row's namespace and prints rows readably when a comparison fails.
std::ostream& operator<<(std::ostream& out, const Row& r)
{
    return out << "{" << r.id << ": " << r.social << ", " << r.best << ", " << r.nonStrict << ", "
               << r.strict << ", " << r.core << ", " << r.weighted << "}";
}

// What runOperator copies out of a run, so that a test can look at it after the operator, table
// and harness are gone.
struct Outcome {
    bool failed = false;
    // Calls made until the operator was done: one to compute, one for each row and one to close,
    // so 6 for four nodes and 2 for none.
    int calls = 0;
    QStringList names;
    std::vector<Row> rows;
    QStringList leftovers;
    QStringList log;
};

// Runs the operator once over text arcs of the form {id, id, weight}. With full false it is the
// layout-only run, which yields a single row of zeros.
Outcome runOperator(const std::vector<std::vector<std::string>>& arcs, int32_t ncpu = -1, int32_t ncut = 200,
        bool full = true)
{
    CapturingUI ui;
    ActionNodeAnalysis item(XMLNode::emptyNode(), nullptr);
    item.ncpu = ncpu;
    item.ncut = ncut;
    Harness harness(&item);
    // setPin gets the table's address, so the table has to stay alive until run has returned.
    MemoryTable table = testhost::arcTable(arcs);
    harness.setPin(0, &table);
    Outcome r;
    // EXPECT and not ASSERT, because the fatal form returns without a value and can't be used in a
    // function that returns an Outcome.
    EXPECT_TRUE(harness.run(full));
    r.failed = harness.failed();
    r.calls = harness.calls;
    r.names = harness.sink.names;
    for (const auto& cells : harness.sink.rows) {
        EXPECT_EQ(cells.size(), 7u);
        // The expectation above doesn't stop the function, so the size is tested again before
        // cells up to index 6 are read. A row of another width is left out, and the tests then see
        // too few rows.
        if (cells.size() == 7)
            r.rows.push_back({cells[0].key, cells[1].key, cells[2].key, cells[3].key, cells[4].key,
                              cells[5].key, cells[6].value});
    }
    r.leftovers = harness.leftoverFiles();
    r.log = ui.texts();
    return r;
}

// Turns node pairs into arcs of weight 1 in the table's text form: {3, 4} becomes {"3", "4", "1"}.
std::vector<std::vector<std::string>> unitArcs(std::initializer_list<std::pair<int, int>> pairs)
{
    std::vector<std::vector<std::string>> out;
    for (auto [a, b] : pairs)
        out.push_back({std::to_string(a), std::to_string(b), "1"});
    return out;
}

// Keeps the OpenMP thread limit from leaking between tests: it is saved before each one and put
// back afterwards, also when an assertion ended the test early.
class NodeAnalysisRun : public ::testing::Test {
protected:
    void SetUp() override { threads_ = omp_get_max_threads(); }
    void TearDown() override { omp_set_num_threads(threads_); }
    int threads_ = 1;
};

TEST_F(NodeAnalysisRun, TriangleWithTail)
{
    const Outcome r = runOperator(unitArcs({{1, 2}, {2, 3}, {1, 3}, {3, 4}}));
    EXPECT_FALSE(r.failed);
    EXPECT_EQ(r.names, (QStringList{"id", "socialDegree", "maxSocialDegreeNeighBor",
                                    "isSocialLeader_NonStrict", "isSocialLeader_Strict",
                                    "coreNumber_std", "CoreNumber_weighted"}));
    // Nodes 1 to 3 share one triangle, so they tie at 1 and lead only in the non-strict sense.
    // Node 4 is in no triangle and its neighbour 3 has 1, so it doesn't lead. For the weighted
    // core, node 4 goes at strength 1, which takes node 3 from 3 to 2, and the triangle goes at 2.
    const std::vector<Row> expected = {
        {1, 1, 1, 1, 0, 2, 2.0}, {2, 1, 1, 1, 0, 2, 2.0}, {3, 1, 1, 1, 0, 2, 2.0}, {4, 0, 1, 0, 0, 1, 1.0}};
    EXPECT_EQ(r.rows, expected);
    EXPECT_EQ(r.calls, 6);  // compute, four rows, close
    EXPECT_TRUE(r.leftovers.isEmpty()) << r.leftovers.join(",").toStdString();
}

TEST_F(NodeAnalysisRun, SocialLeaders)
{
    // The social degree equals the number of triangles through a node: 3 in K4, 6 in K5. The star
    // shows that a tie at 0 makes no leader, not even a non-strict one. In the shared-node case
    // node 3 has 2 against 1 around it, which sets both flags.
    struct Case {
        const char* name;
        std::vector<std::vector<std::string>> arcs;
        // social, best, non-strict, strict per node, ascending identifier
        std::vector<std::array<uint32_t, 4>> values;
    } cases[] = {
        {"triangle", unitArcs({{1, 2}, {2, 3}, {1, 3}}), {{1, 1, 1, 0}, {1, 1, 1, 0}, {1, 1, 1, 0}}},
        {"K4", unitArcs({{1, 2}, {1, 3}, {1, 4}, {2, 3}, {2, 4}, {3, 4}}),
         {{3, 3, 1, 0}, {3, 3, 1, 0}, {3, 3, 1, 0}, {3, 3, 1, 0}}},
        {"K5", unitArcs({{1, 2}, {1, 3}, {1, 4}, {1, 5}, {2, 3}, {2, 4}, {2, 5}, {3, 4}, {3, 5}, {4, 5}}),
         {{6, 6, 1, 0}, {6, 6, 1, 0}, {6, 6, 1, 0}, {6, 6, 1, 0}, {6, 6, 1, 0}}},
        {"star", unitArcs({{1, 2}, {1, 3}, {1, 4}}), {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
        {"two triangles sharing a node", unitArcs({{1, 2}, {2, 3}, {1, 3}, {3, 4}, {4, 5}, {3, 5}}),
         {{1, 2, 0, 0}, {1, 2, 0, 0}, {2, 1, 1, 1}, {1, 2, 0, 0}, {1, 2, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome r = runOperator(c.arcs);
        ASSERT_EQ(r.rows.size(), c.values.size());
        for (size_t i = 0; i < r.rows.size(); ++i) {
            const Row& row = r.rows[i];
            EXPECT_EQ((std::array<uint32_t, 4>{row.social, row.best, row.nonStrict, row.strict}),
                      c.values[i])
                << "row " << i;
        }
    }
}

TEST_F(NodeAnalysisRun, IdentifiersAsGivenInAscendingOrder)
{
    // Sorted as text the identifiers would come out as 17, 5, 900, so the expected order 5, 17,
    // 900 also shows that they are compared as numbers.
    const Outcome r = runOperator({{"900", "17", "2"}, {"5", "900", "1"}, {"17", "5", "0.5"}});
    ASSERT_EQ(r.rows.size(), 3u);
    EXPECT_EQ(r.rows[0].id, 5u);
    EXPECT_EQ(r.rows[1].id, 17u);
    EXPECT_EQ(r.rows[2].id, 900u);
    // Strengths 1.5, 2.5, 3: node 5 goes at 1.5 and leaves 2 to each of the
    // others, which go at 2.5.
    const double weighted[3] = {1.5, 2.5, 2.5};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(r.rows[i].social, 1u);
        EXPECT_EQ(r.rows[i].core, 2u);
        EXPECT_EQ(r.rows[i].weighted, weighted[i]);
    }
}

TEST_F(NodeAnalysisRun, NoNodesGivesNoRows)
{
    // Arcs of weight 0 bring in no nodes. The run must still succeed and close, just without rows.
    const Outcome r = runOperator({{"1", "2", "0"}, {"2", "3", "0"}});
    EXPECT_FALSE(r.failed) << r.log.join("|").toStdString();
    EXPECT_TRUE(r.rows.empty());
    EXPECT_EQ(r.calls, 2);  // compute, then close
    EXPECT_TRUE(r.leftovers.isEmpty());
}

TEST_F(NodeAnalysisRun, LayoutOnlyRunGivesOneRowOfZeros)
{
    // Even without computing, the layout must show the seven column names, and it takes a single
    // call.
    const Outcome r = runOperator(unitArcs({{1, 2}, {2, 3}, {1, 3}}), -1, 200, false);
    EXPECT_EQ(r.calls, 1);
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_EQ(r.rows[0], (Row{0, 0, 0, 0, 0, 0, 0.0}));
    EXPECT_EQ(r.names.size(), 7);
    EXPECT_TRUE(r.leftovers.isEmpty());
}

TEST_F(NodeAnalysisRun, SameRowsWhateverThreadsAndLevels)
{
    std::mt19937_64 rng(42);
    std::set<std::pair<int, int>> seen;
    std::vector<std::vector<std::string>> arcs;
    // A few hubs and many small nodes, so triangles pile up on the hubs.
    while (arcs.size() < 3000) {
        int a = int(rng() % 400), b = int(rng() % 400);
        if (rng() % 3 == 0)
            a = int(rng() % 8);
        // The pair is stored smaller end first, so 7-3 counts as a repeat of 3-7.
        if (a == b || !seen.insert({std::min(a, b), std::max(a, b)}).second)
            continue;
        arcs.push_back({std::to_string(a + 1), std::to_string(b + 1), std::to_string(1 + rng() % 5)});
    }
    const Outcome reference = runOperator(arcs, 1);
    // Identifiers run from 1 to 400, so 400 rows mean that each of them was drawn at least once.
    ASSERT_EQ(reference.rows.size(), 400u);
    for (int32_t ncpu : {2, -1, 0, omp_get_max_threads() + 3}) {
        const Outcome r = runOperator(arcs, ncpu);
        EXPECT_EQ(r.rows, reference.rows) << "ncpu " << ncpu;
    }
    // ncut limits the weighted values only.
    const Outcome few = runOperator(arcs, -1, 5);
    // With ncut 5 the weighted column may hold at most five different values.
    std::set<double> distinct;
    for (size_t i = 0; i < few.rows.size(); ++i) {
        distinct.insert(few.rows[i].weighted);
        Row same = few.rows[i];
        // Taking over the reference's weighted value leaves the other six fields to be compared.
        same.weighted = reference.rows[i].weighted;
        EXPECT_EQ(same, reference.rows[i]);
    }
    EXPECT_LE(distinct.size(), 5u);
}

}  // namespace
