// The community table of the Leadership operator: its checks in order with
// their messages, the rows it ignores, the numbering by ascending community
// identifier over the whole key range, and the two quiet ends.
#include "analysis/CommunityTable.h"
#include "operators/ActionLeadership.h"
#include "tests/TestHost.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using testhost::CapturingUI;
using testhost::Harness;

using Rows = std::vector<std::vector<std::string>>;

struct Read {
    CommunityTableResult result = CommunityTableResult::Failed;
    std::vector<int32_t> community;
    int32_t count = 0;
    QStringList log;
    bool failed = false;
    bool flagged = false;
};

// An operator with a test host around it, for one read of its pin 1.
struct Reader {
    CapturingUI ui;
    ActionLeadership item{XMLNode::emptyNode(), nullptr};
    Harness h{&item};

    Read read(const std::vector<int32_t>& ids, RowSource* source,
              const QString& nodeColumn = QStringLiteral("A"),
              const QString& communityColumn = QStringLiteral("Community"))
    {
        if (source)
            h.setPin(1, source);
        Read r;
        int32_t* community = reinterpret_cast<int32_t*>(&r);  // must be overwritten
        r.result = readCommunityTable(&item, nodeColumn, communityColumn, ids, &community, &r.count);
        if (community) {
            r.community.assign(community, community + ids.size());
            std::free(community);
        }
        r.log = ui.texts();
        r.failed = h.parameters().runState() == GlobalParameters::Failed;
        r.flagged = item.errorFlag != 0;
        return r;
    }
};

Read readTable(const std::vector<int32_t>& ids, RowSource* source,
               const QString& nodeColumn = QStringLiteral("A"),
               const QString& communityColumn = QStringLiteral("Community"))
{
    Reader reader;
    return reader.read(ids, source, nodeColumn, communityColumn);
}

MemoryTable table(const Rows& rows, const QStringList& header = {"A", "Community"})
{
    return MemoryTable(header, rows);
}

TEST(CommunityTable, FaultsEndTheReadWithTheirMessage)
{
    struct Case {
        const char* name;
        std::vector<int32_t> ids;
        Rows rows;
        QStringList header;
        QString nodeColumn, communityColumn;
        QString message;
    } cases[] = {
        {"no row", {1, 2}, {}, {"A", "Community"}, "A", "Community", "ERROR: no communities?.\n"},
        {"no row, no node", {}, {}, {"A", "Community"}, "A", "Community",
         "ERROR: no communities?.\n"},
        {"node column first", {1}, {{"1", "1"}}, {"A", "Community"}, "Node", "Comm",
         "ERROR: column 'Node' not found.\n"},
        {"community column", {1}, {{"1", "1"}}, {"A", "Community"}, "A", "communityId",
         "ERROR: column 'communityId' not found.\n"},
        {"node cell", {1}, {{"1", "4"}, {"x1", "4"}}, {"A", "Community"}, "A", "Community",
         "ERROR: column 'A' contains an invalid number 'x1'."},
        {"negative node cell", {1}, {{"-1", "4"}}, {"A", "Community"}, "A", "Community",
         "ERROR: column 'A' contains an invalid number '-1'."},
        {"node cell beyond keys", {1}, {{"4294967296", "4"}}, {"A", "Community"}, "A",
         "Community", "ERROR: column 'A' contains an invalid number '4294967296'."},
        {"community cell", {1, 2}, {{"1", "4"}, {"2", "c 4"}}, {"A", "Community"}, "A",
         "Community", "ERROR: column 'Community' contains an invalid number 'c 4'."},
        {"inconsistent, later cell quoted", {3}, {{"3", "10"}, {" 3", "10"}, {"03 ", "11"}},
         {"A", "Community"}, "A", "Community",
         "ERROR: multiply defined && inconsistent community for node '03 '."},
        {"largest undefined named", {3, 5, 7, 9}, {{"5", "1"}}, {"A", "Community"}, "A",
         "Community", "ERROR: community for node '9' is undefined"},
        // The first fault only: the bad cell comes before the
        // inconsistency and the undefined node.
        {"first fault only", {1, 2, 3}, {{"1", "4"}, {"2", "?"}, {"1", "5"}}, {"A", "Community"},
         "A", "Community", "ERROR: column 'Community' contains an invalid number '?'."},
        {"other columns ignored", {1}, {{"x", "1", "2"}, {"y", "1", "3"}}, {"B", "A", "Community"},
         "A", "Community", "ERROR: multiply defined && inconsistent community for node '1'."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryTable t = table(c.rows, c.header);
        const Read r = readTable(c.ids, &t, c.nodeColumn, c.communityColumn);
        EXPECT_EQ(r.result, CommunityTableResult::Failed);
        EXPECT_EQ(r.log, QStringList{c.message});
        EXPECT_TRUE(r.failed);
        EXPECT_TRUE(r.flagged);
        EXPECT_TRUE(r.community.empty());
    }
}

TEST(CommunityTable, MissingPinIsNoCommunities)
{
    const Read r = readTable({1}, nullptr);
    EXPECT_EQ(r.result, CommunityTableResult::Failed);
    EXPECT_EQ(r.log, QStringList{"ERROR: no communities?.\n"});
}

TEST(CommunityTable, RowsOfOtherIdentifiersAreIgnoredWhole)
{
    // 8 is no node, 4294967295 and 2147483648 cannot be one: their community
    // cells are never read. Repeats with the same community are accepted.
    MemoryTable t = table({{"8", "not a number"},
                           {"4294967295", "?"},
                           {"2147483648", ""},
                           {"2", "5"},
                           {"1", "6"},
                           {"2", " 5 "}});
    const Read r = readTable({1, 2}, &t);
    ASSERT_EQ(r.result, CommunityTableResult::Ok);
    EXPECT_TRUE(r.log.isEmpty());
    EXPECT_EQ(r.community, (std::vector<int32_t>{1, 0}));
    EXPECT_EQ(r.count, 2);
    EXPECT_FALSE(r.failed);
}

TEST(CommunityTable, CommunitiesNumberedInAscendingIdentifier)
{
    struct Case {
        std::vector<int32_t> ids;
        Rows rows;
        std::vector<int32_t> expected;
        int32_t count;
    } cases[] = {
        // 40, 7, 700 become 1, 0, 2; community 9 holds only absent nodes.
        {{1, 2, 3, 4, 5, 6},
         {{"6", "700"}, {"1", "40"}, {"2", "7"}, {"3", "700"}, {"4", "7"}, {"5", "40"}, {"77", "9"}},
         {1, 0, 2, 0, 1, 2},
         3},
        // Every key is a community, the largest included; order is by the
        // unsigned key, so 2^31 comes after 2^31 - 1.
        {{10, 20, 30, 40, 50},
         {{"10", "4294967295"}, {"20", "0"}, {"30", "2147483648"}, {"40", "2147483647"},
          {"50", "4294967295"}, {"10", "4294967295"}},
         {3, 0, 2, 1, 3},
         4},
        {{1, 2, 3}, {{"1", "5"}, {"2", "5"}, {"3", "5"}}, {0, 0, 0}, 1},
    };
    for (const Case& c : cases) {
        MemoryTable t = table(c.rows);
        const Read r = readTable(c.ids, &t);
        ASSERT_EQ(r.result, CommunityTableResult::Ok);
        EXPECT_EQ(r.community, c.expected);
        EXPECT_EQ(r.count, c.count);
        EXPECT_TRUE(r.log.isEmpty());
    }
}

TEST(CommunityTable, GraphWithoutNodesHasOneCommunity)
{
    MemoryTable t = table({{"1", "x"}, {"2", "3"}});
    const Read r = readTable({}, &t);
    EXPECT_EQ(r.result, CommunityTableResult::Ok);
    EXPECT_EQ(r.count, 1);
    EXPECT_TRUE(r.log.isEmpty());
}

// A table whose reading the host stops after a given row, or whose source
// fails there.
class InterruptedTable : public MemoryTable {
public:
    InterruptedTable(const Rows& rows, int after, bool fails, GlobalParameters* parameters)
        : MemoryTable({"A", "Community"}, rows), after_(after), fails_(fails),
          parameters_(parameters)
    {
    }
    int delivered = 0;
    OneRow* nextRow() override
    {
        if (fails_ && delivered == after_)
            return nullptr;
        OneRow* row = MemoryTable::nextRow();
        if (row && ++delivered == after_ && !fails_)
            parameters_->setRunState(GlobalParameters::Stopped);
        return row;
    }
    bool failed() const override { return fails_ && delivered == after_; }
    QString errorMessage() const override { return QStringLiteral("source broke"); }

private:
    int after_;
    bool fails_;
    GlobalParameters* parameters_;
};

TEST(CommunityTable, StopAndSourceFailureEndQuietly)
{
    // Node 2 lacks a community and row 3 is inconsistent: neither is
    // reported once the read has ended.
    const Rows rows = {{"1", "4"}, {"3", "4"}, {"1", "5"}, {"1", "6"}};
    for (bool fails : {false, true}) {
        SCOPED_TRACE(fails);
        Reader reader;
        InterruptedTable t(rows, 2, fails, &reader.h.parameters());
        const Read r = reader.read({1, 2, 3}, &t);
        EXPECT_EQ(r.result, CommunityTableResult::Stopped);
        EXPECT_EQ(r.log, fails ? QStringList{"source broke"} : QStringList{});
        EXPECT_FALSE(r.flagged);
        EXPECT_TRUE(r.community.empty());
        EXPECT_EQ(t.delivered, 2);  // the rest stays unread
    }
}

}  // namespace
