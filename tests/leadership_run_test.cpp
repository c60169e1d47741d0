// The Leadership operator's run: output layout, rows, log lines, component
// sizes, the failure exit, and the football graph end to end against the
// step-by-step ranking.
#include "operators/ActionLeadership.h"
#include "reference/GraphFromArcs.h"
#include "reference/Leadership.h"
#include "tests/TestHost.h"

#include <gtest/gtest.h>

#include <QFile>

#include <algorithm>
#include <cstring>
#include <map>

namespace {

using reference::graphFromArcs;
using reference::leadershipStepByStep;
using testhost::CapturingUI;
using testhost::Harness;

using Rows = std::vector<std::vector<std::string>>;

// A CSV file without quoting as a header and rows of cells.
MemoryTable readCsv(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    const QList<QByteArray> lines = file.readAll().split('\n');
    QStringList header = QString::fromLatin1(lines.value(0)).trimmed().split(',');
    Rows rows;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        if (line.isEmpty())
            continue;
        std::vector<std::string> cells;
        for (const QByteArray& cell : line.split(','))
            cells.push_back(cell.toStdString());
        rows.push_back(std::move(cells));
    }
    return MemoryTable(header, std::move(rows));
}

struct OperatorRun {
    CapturingUI ui;
    ActionLeadership item{XMLNode::emptyNode(), nullptr};
    Harness h{&item};
    MemoryTable arcs, communities;

    OperatorRun(const Rows& arcRows, const Rows& communityRows, std::initializer_list<int> variants)
        : arcs({"A", "B", "Weight"}, arcRows), communities({"A", "Community"}, communityRows)
    {
        for (int k : variants)
            item.algo(k) = true;
        h.setPin(0, &arcs);
        h.setPin(1, &communities);
    }
    std::vector<double> column(int c) const
    {
        std::vector<double> v;
        for (const auto& row : h.sink.rows)
            v.push_back(row[size_t(c)].value);
        return v;
    }
    std::vector<uint32_t> ids() const
    {
        std::vector<uint32_t> v;
        for (const auto& row : h.sink.rows)
            v.push_back(row[0].key);
        return v;
    }
};

TEST(LeadershipRun, LayoutOnlyIsOneRowOfZeros)
{
    OperatorRun r({{"1", "2", "1"}}, {{"1", "1"}, {"2", "2"}}, {2, 5});
    ASSERT_TRUE(r.h.run(false));
    EXPECT_EQ(r.h.sink.names, (QStringList{"id", "Leadership_(2)", "Leadership_(5)"}));
    ASSERT_EQ(r.h.sink.rows.size(), 1u);
    const auto& row = r.h.sink.rows[0];
    EXPECT_EQ(row[0].code, 75);
    EXPECT_EQ(row[0].key, 0u);
    for (int c : {1, 2}) {
        EXPECT_EQ(row[size_t(c)].code, 70);
        EXPECT_EQ(row[size_t(c)].value, 0.0);
    }
    EXPECT_EQ(r.arcs.progress(), 0.0);  // neither table read
    EXPECT_EQ(r.communities.progress(), 0.0);
    EXPECT_TRUE(r.h.leftoverFiles().isEmpty());
    EXPECT_EQ(r.h.calls, 1);
}

TEST(LeadershipRun, OneVariantOneColumnAndOnePairOfLines)
{
    OperatorRun r({{"1", "2", "1"}, {"2", "3", "2"}}, {{"1", "1"}, {"2", "2"}, {"3", "1"}}, {3});
    ASSERT_TRUE(r.h.run());
    EXPECT_EQ(r.h.sink.names, (QStringList{"id", "Leadership_(3)"}));
    EXPECT_EQ(r.ui.texts(4).filter("Computing Leadership with options").join("|"),
              "Computing Leadership with options: Best Contact=3, normalizationOnCommunitySize=0");
    EXPECT_FALSE(r.h.failed());
}

TEST(LeadershipRun, ComponentSizesUnderCommunitySizeNormalisation)
{
    // Arcs 1-2 and 3-4; 1 and 3 in community 10, 2 and 4 in community 20.
    const Rows arcs = {{"1", "2", "1"}, {"3", "4", "1"}};
    const Rows communities = {{"1", "10"}, {"3", "10"}, {"2", "20"}, {"4", "20"}};
    for (bool separate : {false, true}) {
        OperatorRun r(arcs, communities, {4});
        r.item.separateDisconnectedComponents = separate;
        ASSERT_TRUE(r.h.run());
        EXPECT_EQ(r.column(1), std::vector<double>(4, separate ? 1.0 : 0.5));
        const QString line = "Number of disconnected components=2, largest component size=2";
        EXPECT_EQ(r.ui.contains(line), separate);
    }
}

TEST(LeadershipRun, RowsCarryTheIdentifiersInAscendingOrder)
{
    // 42 has no arc: no row, although pin 1 lists it.
    OperatorRun r({{"900", "17", "2"}, {"5", "900", "1"}},
          {{"42", "1"}, {"5", "1"}, {"17", "1"}, {"900", "2"}}, {1, 2});
    ASSERT_TRUE(r.h.run());
    EXPECT_EQ(r.ids(), (std::vector<uint32_t>{5, 17, 900}));
    EXPECT_EQ(r.column(1), (std::vector<double>{1, 1, 1}));
    EXPECT_EQ(r.h.calls, 5);  // computation, three rows, close
    EXPECT_TRUE(r.item.nodeIdentifiers().empty());  // released by close
}

TEST(LeadershipRun, GraphWithoutNodes)
{
    OperatorRun r({{"1", "2", "0"}, {"2", "3", "0"}}, {{"1", "1"}, {"9", "x"}}, {1, 6});
    ASSERT_TRUE(r.h.run());
    EXPECT_TRUE(r.h.sink.rows.empty());
    EXPECT_EQ(r.h.calls, 2);
    EXPECT_EQ(r.ui.texts(4).filter("..finished computation").join("|"),
              "  ..finished computation after 1 iterations, max residual error=0.|"
              "  ..finished computation after 1 iterations, max residual error=0.");
    EXPECT_FALSE(r.h.failed());
}

TEST(LeadershipRun, CommunityTableFailureEmitsNothing)
{
    OperatorRun r({{"1", "2", "1"}, {"2", "3", "1"}}, {{"1", "1"}, {"3", "1"}}, {1});
    ASSERT_TRUE(r.h.run());
    EXPECT_TRUE(r.h.sink.rows.empty());
    EXPECT_TRUE(r.h.failed());
    EXPECT_TRUE(r.ui.contains("ERROR: community for node '2' is undefined"));
    EXPECT_TRUE(r.ui.texts(4).filter("Computing Leadership").isEmpty());
    EXPECT_TRUE(r.item.nodeIdentifiers().empty());
    EXPECT_TRUE(r.h.leftoverFiles().isEmpty());
    EXPECT_EQ(r.h.calls, 1);
}

TEST(LeadershipRun, RunAgainAfterAnInterruptedEmission)
{
    const Rows arcs = {{"1", "2", "1"}, {"2", "3", "2"}, {"3", "4", "3"}};
    const Rows communities = {{"1", "1"}, {"2", "2"}, {"3", "1"}, {"4", "2"}};
    OperatorRun first(arcs, communities, {2, 4});
    ASSERT_TRUE(first.h.run());

    // The host abandons a run after two rows and starts again: the second
    // run must not see or keep anything of the first.
    OperatorRun again(arcs, communities, {2, 4});
    again.item.init();
    again.item.installRowCallback();
    for (int call = 0; call < 3; ++call)
        ASSERT_FALSE(again.item.rowCallback(&again.item));
    again.h.sink.rows.clear();
    again.arcs.rewind();
    again.communities.rewind();
    ASSERT_TRUE(again.h.run());
    ASSERT_EQ(again.h.sink.rows.size(), first.h.sink.rows.size());
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(again.column(c), first.column(c));
}

// Football: 115 nodes, 613 arcs, 12 communities, every variant, against the
// step-by-step ranking on the same graph, with and without component sizes.
TEST(LeadershipRun, FootballEveryVariant)
{
    const QString dir = QStringLiteral(SNA_SOURCE_DIR "/examples/");
    for (bool separate : {false, true}) {
        SCOPED_TRACE(separate);
        CapturingUI ui;
        ActionLeadership item(XMLNode::emptyNode(), nullptr);
        for (int k = 1; k <= 6; ++k)
            item.algo(k) = true;
        item.separateDisconnectedComponents = separate;
        Harness h(&item);
        MemoryTable arcs = readCsv(dir + "football.csv");
        MemoryTable communities = readCsv(dir + "football.communities.csv");
        h.setPin(0, &arcs);
        h.setPin(1, &communities);
        ASSERT_TRUE(h.run());
        ASSERT_FALSE(h.failed()) << ui.texts(1).join("\n").toStdString();
        ASSERT_EQ(h.sink.rows.size(), 115u);
        ASSERT_EQ(h.sink.names,
                  (QStringList{"id", "Leadership_(1)", "Leadership_(2)", "Leadership_(3)",
                               "Leadership_(4)", "Leadership_(5)", "Leadership_(6)"}));

        // The same graph built here: identifiers ascending, lists by weight.
        arcs.rewind();
        communities.rewind();
        std::vector<uint32_t> ids;
        std::vector<std::pair<uint32_t, uint32_t>> pairs;
        while (OneRow* row = arcs.nextRow()) {
            bool ok = false;
            pairs.push_back({row->colAsKey(0, &ok), row->colAsKey(1, &ok)});
            ids.push_back(pairs.back().first);
            ids.push_back(pairs.back().second);
        }
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        auto number = [&](uint32_t id) {
            return int32_t(std::lower_bound(ids.begin(), ids.end(), id) - ids.begin());
        };
        std::vector<reference::NumberedArc> list;
        for (auto [a, b] : pairs)
            list.push_back({number(a), number(b), 1.0});
        auto graph = graphFromArcs(int32_t(ids.size()), list);
        std::map<uint32_t, int32_t> dense;
        std::vector<uint32_t> key(ids.size());
        while (OneRow* row = communities.nextRow()) {
            bool ok = false;
            const uint32_t c = row->colAsKey(1, &ok);
            key[size_t(number(row->colAsKey(0, &ok)))] = c;
            dense[c] = 0;
        }
        int32_t next = 0;
        for (auto& [c, index] : dense)
            index = next++;
        std::vector<int32_t> community;
        for (uint32_t c : key)
            community.push_back(dense[c]);
        EXPECT_EQ(next, 12);
        int32_t largest = 0;
        if (separate) {
            EXPECT_EQ(graph->computeComponentSizes(&largest), 1);
        }

        std::vector<uint32_t> emitted;
        for (const auto& row : h.sink.rows)
            emitted.push_back(row[0].key);
        EXPECT_EQ(emitted, ids);
        for (int k = 1; k <= 6; ++k) {
            const auto o = leadershipStepByStep(*graph, community.data(), next, 1e-8, 1000, k >= 4,
                                            (k - 1) % 3);
            for (size_t i = 0; i < ids.size(); ++i) {
                const double v = h.sink.rows[i][size_t(k)].value;
                ASSERT_EQ(std::memcmp(&v, &o.values[i], sizeof v), 0) << "variant " << k << " row " << i;
            }
        }

        // Log: components line, six pairs in variant order, then the end.
        QStringList progress = ui.texts(4);
        const qsizetype first = progress.indexOf(
            "Computing Leadership with options: Best Contact=1, normalizationOnCommunitySize=0");
        ASSERT_GE(first, 1);
        EXPECT_EQ(progress[first - 1] ==
                      "Number of disconnected components=1, largest component size=115",
                  separate);
        for (int k = 1; k <= 6; ++k) {
            EXPECT_EQ(progress[first + 2 * (k - 1)],
                      QStringLiteral("Computing Leadership with options: Best Contact=%1, "
                                     "normalizationOnCommunitySize=%2")
                          .arg((k - 1) % 3 + 1)
                          .arg(k >= 4 ? 1 : 0));
            EXPECT_TRUE(progress[first + 2 * (k - 1) + 1].startsWith("  ..finished computation after "));
        }
        EXPECT_EQ(progress[first + 12], "Finished Computing Leaderships...");
        EXPECT_EQ(progress.size(), first + 13);
    }
}

}  // namespace
