// What the three operators share: descriptors, init, the layout-only run,
// completion figures and spool file names.
#include "operators/ActionLeadership.h"
#include "operators/ActionNodeAnalysis.h"
#include "operators/ActionSignificanceLevel.h"
#include "operators/OperatorFrame.h"
#include "tests/TestHost.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using testhost::CapturingUI;
using testhost::Harness;

std::unique_ptr<ActionItem> makeOperator(int type)
{
    switch (type) {
    case 0: return std::make_unique<ActionNodeAnalysis>(XMLNode::emptyNode(), nullptr);
    case 1: return std::make_unique<ActionSignificanceLevel>(XMLNode::emptyNode(), nullptr);
    default: {
        auto item = std::make_unique<ActionLeadership>(XMLNode::emptyNode(), nullptr);
        item->algo2 = true;
        return item;
    }
    }
}

TEST(OperatorFrame, Descriptors)
{
    struct Case {
        int type;
        const char* name;
        const char* description;
        QStringList keywords;
    } cases[] = {
        {0, "NodeAnalysis", "Compute centrality measures in a social graph",
         {"compute", "leader", "louvain", "leuven", "core", "central", "social", "graph", "sna",
          "network", "telecom"}},
        {1, "SignificanceLevel", "Compute Arc Significance in a social graph",
         {"compute", "arc", "significance", "social", "graph", "sna", "network", "telecom"}},
        {2, "Leadership", "Compute Leadership index from a social graph",
         {"compute", "leader", "index", "social", "graph", "sna", "network", "telecom"}},
    };
    for (const Case& c : cases) {
        auto item = makeOperator(c.type);
        EXPECT_STREQ(item->typeName(), c.name);
        EXPECT_EQ(item->description(), QString::fromLatin1(c.description));
        EXPECT_EQ(item->keywords(), c.keywords);
        EXPECT_EQ(item->keywords(), c.keywords);  // a copy each time
        EXPECT_EQ(item->categories(), QStringList{"300_Graph Mining"});
    }
}

TEST(OperatorFrame, LeadershipWithoutVariantFailsItsInit)
{
    CapturingUI ui;
    ActionLeadership item(XMLNode::emptyNode(), nullptr);
    Harness harness(&item);
    EXPECT_FALSE(harness.run());
    ASSERT_EQ(ui.lines.size(), 1u);
    EXPECT_EQ(ui.lines[0].level, 1);
    EXPECT_EQ(ui.lines[0].text, "ERROR: nothing to compute?\n");
    EXPECT_EQ(harness.parameters().runState(), GlobalParameters::Failed);
    EXPECT_EQ(item.errorFlag, 1);
    EXPECT_TRUE(harness.sink.rows.empty());

    item.algo6 = true;
    harness.parameters().setRunState(GlobalParameters::Running);
    EXPECT_FALSE(item.init());
}

TEST(OperatorFrame, LayoutOnlyRunEmitsOneRowOfZerosAndNoSpoolFile)
{
    const QStringList layouts[] = {
        {"id", "socialDegree", "maxSocialDegreeNeighBor", "isSocialLeader_NonStrict",
         "isSocialLeader_Strict", "coreNumber_std", "CoreNumber_weighted"},
        {"A", "B", "Weight", "significanceLevel"},
        {"id", "Leadership_(2)"},
    };
    for (int type = 0; type < 3; ++type) {
        CapturingUI ui;
        auto item = makeOperator(type);
        Harness harness(item.get());
        // A table is on the pin, but a layout run must not read it.
        MemoryTable arcs = testhost::arcTable({{"1", "2", "1"}});
        harness.setPin(0, &arcs);
        ASSERT_TRUE(harness.run(false));
        EXPECT_EQ(harness.calls, 1);
        EXPECT_EQ(harness.sink.names, layouts[type]);
        ASSERT_EQ(harness.sink.rows.size(), 1u);
        for (const testhost::Cell& cell : harness.sink.rows[0]) {
            EXPECT_EQ(cell.key, 0u);
            EXPECT_EQ(cell.value, 0.0);
        }
        EXPECT_TRUE(harness.leftoverFiles().isEmpty());
        EXPECT_TRUE(ui.lines.empty());
        EXPECT_EQ(arcs.progress(), 0.0);

        // The next call is again a first call: a second layout run works.
        harness.sink.rows.clear();
        ASSERT_TRUE(item->rowCallback(item.get()));
        EXPECT_EQ(harness.sink.rows.size(), 1u);
    }
}

TEST(OperatorFrame, InitForgetsARunAbandonedWhileEmittingRows)
{
    for (int type = 0; type < 3; ++type) {
        CapturingUI ui;
        auto item = makeOperator(type);
        Harness harness(item.get());
        MemoryTable arcs = testhost::arcTable({{"1", "2", "1"}, {"2", "3", "2"}, {"3", "1", "1"}});
        MemoryTable communities({"A", "Community"}, {{"1", "7"}, {"2", "7"}, {"3", "8"}});
        harness.setPin(0, &arcs);
        harness.setPin(1, &communities);
        ASSERT_FALSE(item->init());
        item->installRowCallback();
        ASSERT_FALSE(item->rowCallback(item.get()));  // loads and computes
        ASSERT_FALSE(item->rowCallback(item.get()));  // the first row
        const auto* frame = static_cast<OperatorFrame*>(item.get());
        EXPECT_EQ(frame->nodeIdentifiers().size(), 3u);

        // The host starts over without closing: nothing of the first run
        // is left, and the next run gives every row again.
        ASSERT_FALSE(item->init());
        EXPECT_TRUE(frame->nodeIdentifiers().empty());
        EXPECT_FLOAT_EQ(item->currentCompletion(), -1.0f);
        arcs.rewind();
        communities.rewind();
        harness.sink.rows.clear();
        ASSERT_TRUE(harness.run());
        EXPECT_FALSE(harness.failed());
        EXPECT_EQ(harness.sink.rows.size(), type == 1 ? 6u : 3u) << type;
        EXPECT_TRUE(harness.leftoverFiles().isEmpty());
    }
}

// An upstream operator that reports a fixed completion.
class FixedCompletion : public ActionSignificanceLevel {
public:
    FixedCompletion() : ActionSignificanceLevel(XMLNode::emptyNode(), nullptr) {}
    float currentCompletion() override { return 0.6f; }
};

TEST(OperatorFrame, CompletionFigures)
{
    CapturingUI ui;
    ActionNodeAnalysis item(XMLNode::emptyNode(), nullptr);
    Harness harness(&item);
    EXPECT_FLOAT_EQ(item.currentCompletion(), -1.0f);
    FixedCompletion upstream;
    item.setActionItemOnInPin(0, &upstream);
    EXPECT_FLOAT_EQ(item.currentCompletion(), 0.3f);

    // Four nodes: after the computation 0.5, halfway 0.75, after the last
    // row 1.0.
    MemoryTable arcs = testhost::arcTable({{"1", "2", "1"}, {"3", "4", "1"}});
    harness.setPin(0, &arcs);
    ASSERT_FALSE(item.init());
    item.installRowCallback();
    ASSERT_FALSE(item.rowCallback(&item));
    EXPECT_FLOAT_EQ(item.currentCompletion(), 0.5f);
    item.rowCallback(&item);
    item.rowCallback(&item);
    EXPECT_FLOAT_EQ(item.currentCompletion(), 0.75f);
    item.rowCallback(&item);
    item.rowCallback(&item);
    EXPECT_FLOAT_EQ(item.currentCompletion(), 1.0f);
    EXPECT_TRUE(item.rowCallback(&item));
    EXPECT_EQ(harness.sink.rows.size(), 4u);
    item.close();  // closing twice is harmless
    EXPECT_TRUE(item.nodeIdentifiers().empty());
}

TEST(OperatorFrame, SpoolPathsDifferBetweenOperatorsAndBetweenRuns)
{
    GlobalParameters parameters(QStringLiteral("/work/dir"));
    ActionNodeAnalysis first(XMLNode::emptyNode(), &parameters);
    ActionNodeAnalysis second(XMLNode::emptyNode(), &parameters);
    const char* pattern = "/NodeAnalysis_Tmp_%1_%2.gel_morvelin";
    const QString a1 = frame::spoolPath(&first, pattern);
    const QString a2 = frame::spoolPath(&first, pattern);
    const QString b1 = frame::spoolPath(&second, pattern);
    EXPECT_NE(a1, a2);
    EXPECT_NE(a1, b1);
    const QString prefix = QStringLiteral("/work/dir/NodeAnalysis_Tmp_%1_").arg(first.getIdx());
    EXPECT_TRUE(a1.startsWith(prefix)) << a1.toStdString();
    EXPECT_TRUE(a1.endsWith(".gel_morvelin"));
    bool ok = false;
    a1.mid(prefix.size()).chopped(int(qstrlen(".gel_morvelin"))).toULongLong(&ok);
    EXPECT_TRUE(ok) << a1.toStdString();
    EXPECT_NE(first.getIdx(), second.getIdx());
}

}  // namespace
