// SignificanceLevel: the disparity-filter level of every arc, exact to the
// bit, on the small graphs whose levels are known by hand and on R-MAT
// graphs with real weights against a direct evaluation of the definition
// (reference/SignificanceLevels.h).
#include "operators/ActionSignificanceLevel.h"

#include "graph/AdjacencyGraph.h"
#include "reference/GraphFromArcs.h"
#include "reference/RmatGenerator.h"
#include "reference/SignificanceLevels.h"
#include "tests/TestHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <tuple>

using testhost::CapturingUI;
using testhost::Harness;

namespace {

struct Row {
    uint32_t a, b;
    double weight, level;
    bool operator==(const Row& o) const
    {
        // Bit equality of the doubles, so 0.0 and -0.0 or two NaNs differ.
        return a == o.a && b == o.b && std::memcmp(&weight, &o.weight, 8) == 0 &&
               std::memcmp(&level, &o.level, 8) == 0;
    }
};

std::ostream& operator<<(std::ostream& os, const Row& r)
{
    return os << "(" << r.a << ", " << r.b << ", " << r.weight << ", " << r.level << ")";
}

std::vector<Row> rowsOf(const Harness& h)
{
    std::vector<Row> rows;
    for (const auto& cells : h.sink.rows)
        rows.push_back({cells[0].key, cells[1].key, cells[2].value, cells[3].value});
    return rows;
}


// The definition, evaluated directly over the graph of the arcs with a
// weight above 0 as the loader builds it (nodes by ascending identifier,
// lists by ascending weight), keyed by (identifier, neighbour identifier).
std::map<std::pair<uint32_t, uint32_t>, double> definitionLevels(
    const std::vector<std::tuple<uint32_t, uint32_t, double>>& arcs)
{
    std::vector<reference::IdentifiedArc> kept;
    for (const auto& [a, b, w] : arcs)
        if (w > 0)
            kept.push_back({a, b, w});
    const std::vector<int64_t> ids = reference::identifiersOf(kept);
    const auto graph = reference::graphFromIdentifiedArcs(kept);
    const std::vector<double> levels = reference::significanceLevels(*graph);
    std::map<std::pair<uint32_t, uint32_t>, double> byPair;
    size_t j = 0;
    for (int32_t i = 0; i < graph->nodeCount; ++i)
        for (int32_t e = 0; e < graph->degree(i); ++e, ++j)
            byPair[{uint32_t(ids[size_t(i)]), uint32_t(ids[size_t(graph->neighbours(i)[e])])}] = levels[j];
    return byPair;
}

}  // namespace

TEST(SignificanceLevel, HandComputedGraphs)
{
    CapturingUI ui;
    const double t = 1.0 - std::pow(1.0 - 1.0 / 3.0, 2.0);  // arcs at node 3 of the triangle with a tail
    struct Case {
        const char* name;
        std::vector<std::vector<std::string>> arcs;
        std::vector<Row> rows;
    };
    const std::vector<Case> cases = {
        {"single arc", {{"1", "2", "5"}}, {{1, 2, 5, 0}, {2, 1, 5, 0}}},
        {"star",
         {{"10", "11", "1"}, {"10", "12", "1"}, {"10", "13", "2"}},
         {{10, 11, 1, 0.4375}, {10, 12, 1, 0.4375}, {10, 13, 2, 0.75},
          {11, 10, 1, 0.4375}, {12, 10, 1, 0.4375}, {13, 10, 2, 0.75}}},
        {"path", {{"1", "2", "1"}, {"2", "3", "3"}}, {{1, 2, 1, 0.25}, {2, 1, 1, 0.25}, {2, 3, 3, 0.75}, {3, 2, 3, 0.75}}},
        {"triangle with a tail",
         {{"1", "2", "1"}, {"2", "3", "1"}, {"1", "3", "1"}, {"3", "4", "1"}},
         {{1, 2, 1, 0.5}, {1, 3, 1, t}, {2, 1, 1, 0.5}, {2, 3, 1, t}, {3, 1, 1, t}, {3, 2, 1, t}, {3, 4, 1, t}, {4, 3, 1, t}}},
        {"all weights 0", {{"1", "2", "0"}, {"2", "3", "0"}}, {}},
    };
    for (const Case& c : cases) {
        ActionSignificanceLevel item(XMLNode::emptyNode(), nullptr);
        Harness h(&item);
        MemoryTable table = testhost::arcTable(c.arcs);
        h.setPin(0, &table);
        ASSERT_TRUE(h.run()) << c.name;
        EXPECT_FALSE(h.failed()) << c.name;
        EXPECT_EQ(rowsOf(h), c.rows) << c.name;
        // The first call computes, one call per row, one more to finish.
        EXPECT_EQ(h.calls, int(c.rows.size()) + 2) << c.name;
        if (!c.rows.empty()) {
            EXPECT_EQ(h.sink.names, QStringList({"A", "B", "Weight", "significanceLevel"}));
        }
        EXPECT_TRUE(h.leftoverFiles().isEmpty()) << c.name;
        EXPECT_TRUE(item.nodeIdentifiers().empty()) << c.name;  // closed
    }
    EXPECT_EQ(ui.texts(4).count("Computing Significance Levels..."), int(cases.size()));
}

TEST(SignificanceLevel, LayoutOnlyRun)
{
    CapturingUI ui;
    ActionSignificanceLevel item(XMLNode::emptyNode(), nullptr);
    item.a = "from";
    Harness h(&item);
    MemoryTable table = testhost::arcTable({{"1", "2", "5"}}, {"from", "B", "Weight"});
    h.setPin(0, &table);
    ASSERT_TRUE(h.run(false));
    EXPECT_EQ(h.calls, 1);
    EXPECT_EQ(h.sink.names, QStringList({"from", "B", "Weight", "significanceLevel"}));
    EXPECT_EQ(rowsOf(h), std::vector<Row>({{0, 0, 0.0, 0.0}}));
    EXPECT_EQ(table.progress(), 0.0);  // no row read
    EXPECT_TRUE(h.leftoverFiles().isEmpty());
    EXPECT_TRUE(ui.lines.empty());
    // The next run is again a first call: a full run works after it.
    ASSERT_TRUE(h.run(true));
    EXPECT_FALSE(h.failed());
    EXPECT_EQ(h.sink.rows.size(), 3u);
}

TEST(SignificanceLevel, MatchesTheDefinitionOnRmatGraphs)
{
    CapturingUI ui;
    std::mt19937_64 rng(3);
    std::uniform_real_distribution<double> realWeight(0.0, 10.0);
    for (int scale : {6, 10}) {
        const std::vector<reference::Arc> rmat = reference::generateRmat(uint64_t(scale), scale, 8);
        std::vector<std::tuple<uint32_t, uint32_t, double>> arcs;
        std::vector<std::vector<std::string>> cells;
        for (const reference::Arc& arc : rmat) {
            // Real weights (ties rare, so the summation order matters), a
            // few zero weights that drop their arcs, a few integer ones.
            // A few weights near the largest double overflow the strength
            // of the nodes that hold two of them to infinity. (The loader
            // refuses infinite weights; ListsInAnyOrder has them.)
            double w = (rng() % 16 == 0) ? 0.0 : (rng() % 4 == 0) ? double(arc.weight) : realWeight(rng);
            if (rng() % 64 == 0)
                w = 1e308;
            char text[32];
            const std::string ws(text, std::to_chars(text, text + sizeof text, w).ptr);
            arcs.emplace_back(arc.a, arc.b, w);
            cells.push_back({std::to_string(arc.a), std::to_string(arc.b), ws});
        }
        ActionSignificanceLevel item(XMLNode::emptyNode(), nullptr);
        Harness h(&item);
        MemoryTable table = testhost::arcTable(cells);
        h.setPin(0, &table);
        ASSERT_TRUE(h.run());
        ASSERT_FALSE(h.failed());
        const auto expected = definitionLevels(arcs);
        const std::vector<Row> rows = rowsOf(h);
        ASSERT_EQ(rows.size(), expected.size()) << "scale " << scale;
        for (size_t i = 0; i < rows.size(); ++i) {
            const Row& r = rows[i];
            const auto it = expected.find({r.a, r.b});
            ASSERT_NE(it, expected.end()) << r;
            EXPECT_EQ(std::memcmp(&it->second, &r.level, 8), 0) << r << " expected " << it->second;
            // Nodes ascending, each node's rows by ascending weight.
            if (i > 0) {
                const Row& p = rows[i - 1];
                EXPECT_TRUE(p.a < r.a || (p.a == r.a && p.weight <= r.weight)) << p << " then " << r;
            }
        }
    }
}

// Lists in any order (not as the loader orders them) give the definition's
// levels too. A few infinite weights give NaN alphas, which the two ends of
// an arc combine differently.
TEST(SignificanceLevel, ListsInAnyOrder)
{
    std::mt19937_64 rng(11);
    const std::vector<reference::Arc> rmat = reference::generateRmat(5, 8, 6);
    // Dense node numbers for the arcs' identifiers.
    std::map<uint32_t, int32_t> number;
    for (const reference::Arc& arc : rmat) {
        number.emplace(arc.a, 0);
        number.emplace(arc.b, 0);
    }
    int32_t next = 0;
    for (auto& [id, k] : number)
        k = next++;
    std::vector<reference::NumberedArc> arcs;
    for (const reference::Arc& arc : rmat) {
        double w = (rng() % 3 == 0) ? 2.0 : double(rng() % 1000) / 7.0 + 0.5;
        if (rng() % 32 == 0)
            w = INFINITY;
        arcs.push_back({number[arc.a], number[arc.b], w});
    }
    const auto built = reference::graphFromArcs(next, arcs, false);
    const AdjacencyGraph& graph = *built;
    std::vector<double> levels(size_t(graph.entryCount));
    graph.computeSignificanceLevels(levels.data());

    const std::vector<double> expected = reference::significanceLevels(graph);
    ASSERT_EQ(expected.size(), levels.size());
    EXPECT_TRUE(std::any_of(levels.begin(), levels.end(), [](double level) { return std::isnan(level); }));
    for (size_t j = 0; j < levels.size(); ++j)
        EXPECT_EQ(std::memcmp(&levels[j], &expected[j], 8), 0) << "entry " << j;
}

// The operator evaluates each row's level from the records of the row's two
// ends as it fills the row: small graphs where a record taken from the wrong
// node, an alpha carried over from the node before, or a strength added in
// another order gives another level. The rows must be the reference's
// entries in order, weights and levels to the bit.
TEST(SignificanceLevel, RowsEvaluateEachEndFromItsOwnRecord)
{
    CapturingUI ui;
    struct Case {
        const char* name;
        std::vector<std::tuple<uint32_t, uint32_t, double>> arcs;
    };
    const std::vector<Case> cases = {
        // 1-2: end 1 has 3 arcs and strength 6, end 2 has 2 arcs and
        // strength 2; 2-5 ends at a leaf.
        {"ends differ in degree and strength", {{1, 2, 1}, {1, 3, 2}, {1, 4, 3}, {2, 5, 1}}},
        {"isolated pairs", {{1, 2, 3}, {3, 4, 7}, {6, 5, 0.1}}},
        {"degree-1 ends on a path and a star", {{7, 8, 2}, {8, 9, 5}, {20, 21, 1}, {20, 22, 4}, {20, 23, 4}}},
        // Node 1's last weight equals node 2's first one while their
        // strengths differ: node 2's alpha must be its own.
        {"equal weights across two lists", {{1, 3, 2}, {1, 4, 2}, {2, 5, 2}, {2, 6, 5}}},
        // Node 1's strength is 0.6 added from its last entry, one ulp more
        // from its first; its leaves' levels follow that last bit.
        {"weights that decide the last bits", {{1, 2, 0.1}, {1, 3, 0.2}, {1, 4, 0.3}, {4, 5, 0.7}}},
        {"identifiers far apart", {{3000017, 1, 0.75}, {1, 77, 1.25}, {77, 3000017, 3.5}}},
    };
    for (const Case& c : cases) {
        std::vector<reference::IdentifiedArc> arcs;
        std::vector<std::vector<std::string>> cells;
        for (const auto& [a, b, w] : c.arcs) {
            arcs.push_back({a, b, w});
            char text[32];
            cells.push_back({std::to_string(a), std::to_string(b),
                             std::string(text, std::to_chars(text, text + sizeof text, w).ptr)});
        }
        const std::vector<int64_t> ids = reference::identifiersOf(arcs);
        const auto graph = reference::graphFromIdentifiedArcs(arcs);
        const std::vector<double> levels = reference::significanceLevels(*graph);
        std::vector<Row> expected;
        for (int32_t i = 0, j = 0; i < graph->nodeCount; ++i)
            for (int32_t e = 0; e < graph->degree(i); ++e, ++j)
                expected.push_back({uint32_t(ids[size_t(i)]), uint32_t(ids[size_t(graph->neighbours(i)[e])]),
                                    graph->weights(i)[e], levels[size_t(j)]});

        ActionSignificanceLevel item(XMLNode::emptyNode(), nullptr);
        Harness h(&item);
        MemoryTable table = testhost::arcTable(cells);
        h.setPin(0, &table);
        ASSERT_TRUE(h.run()) << c.name;
        ASSERT_FALSE(h.failed()) << c.name;
        EXPECT_EQ(rowsOf(h), expected) << c.name;
    }
}
