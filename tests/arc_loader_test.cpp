// The arc loader: validation of the arc table, spooling, node numbering, the
// second pass, the repeated-arc check and the weight order, and the spool
// file's removal on every way out.
#include "graph/AdjacencyGraph.h"
#include "graph/ArcLoader.h"
#include "host/HDFile.h"
#include "reference/ArcArraySource.h"
#include "reference/RmatGenerator.h"
#include "reference/SameGraph.h"
#include "tests/TestHost.h"

#include <gtest/gtest.h>

#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <sys/resource.h>
#include <csignal>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using testhost::CapturingUI;
using testhost::Harness;
using Rows = std::vector<std::vector<std::string>>;

const QString kSetup = QStringLiteral("Setup before loading graph...");
const QString kLoading = QStringLiteral("Loading graph...");
const QString kLoaded = QStringLiteral("Graph is loaded...");

class LoaderItem : public ActionItem {
public:
    LoaderItem() : ActionItem(XMLNode::emptyNode(), nullptr) {}
    const char* typeName() override { return "LoaderTest"; }
    ActionItem* createFromXML(XMLNode, GlobalParameters*, int) override { return nullptr; }
};

// The phase hook calls this, so that a test can act between phases.
std::function<void(const char*)> onPhase;
void phaseHook(const char* phase)
{
    if (onPhase)
        onPhase(phase);
}

struct PhaseHookScope {
    explicit PhaseHookScope(std::function<void(const char*)> f)
    {
        onPhase = std::move(f);
        loaderPhaseHook = &phaseHook;
    }
    ~PhaseHookScope()
    {
        loaderPhaseHook = nullptr;
        onPhase = nullptr;
    }
};

// One load of a table into a fresh operator with a private working dir.
struct Load {
    CapturingUI ui;
    LoaderItem item;
    Harness harness{&item};
    std::vector<int32_t> ids;
    std::unique_ptr<AdjacencyGraph> graph;

    QString spoolPath() const { return harness.workingDir() + "/LoaderTest_Tmp_1_2.gel_morvelin"; }

    AdjacencyGraph* run(RowSource* source, uint32_t maxNodeIdx = 500000000, QString a = "A",
                        QString b = "B", QString w = "Weight")
    {
        harness.setPin(0, source);
        graph.reset(loadArcGraph(&item, a, b, w, spoolPath(), ids, maxNodeIdx, "Loader Test"));
        return graph.get();
    }
    AdjacencyGraph* run(const Rows& rows, uint32_t maxNodeIdx = 500000000,
                        const QStringList& header = {"A", "B", "Weight"})
    {
        table = MemoryTable(header, rows);
        return run(&table, maxNodeIdx);
    }

    QStringList errors() const { return ui.texts(1); }
    QStringList progress() const { return ui.texts(4); }
    bool failed()
    {
        return harness.parameters().runState() == GlobalParameters::Failed && item.errorFlag == 1;
    }

    MemoryTable table;
};

// Node i's (neighbour identifier, weight) pairs in list order.
std::vector<std::pair<int32_t, double>> listOf(const Load& load, int32_t i)
{
    std::vector<std::pair<int32_t, double>> out;
    for (int32_t k = 0; k < load.graph->degree(i); ++k)
        out.push_back({load.ids[size_t(load.graph->neighbours(i)[k])], load.graph->weights(i)[k]});
    return out;
}

TEST(ArcLoader, NumbersNodesInAscendingIdentifierOrder)
{
    Load load;
    ASSERT_TRUE(load.run({{"900", "5", "1"}, {"5", "17", "2"}}));
    EXPECT_EQ(load.ids, (std::vector<int32_t>{5, 17, 900}));
    const AdjacencyGraph& g = *load.graph;
    EXPECT_EQ(g.nodeCount, 3);
    EXPECT_EQ(g.entryCount, 4);
    EXPECT_EQ(g.maxDegree, 2);
    EXPECT_EQ(listOf(load, 0), (std::vector<std::pair<int32_t, double>>{{900, 1.0}, {17, 2.0}}));
    EXPECT_EQ(listOf(load, 1), (std::vector<std::pair<int32_t, double>>{{5, 2.0}}));
    EXPECT_EQ(listOf(load, 2), (std::vector<std::pair<int32_t, double>>{{5, 1.0}}));
    EXPECT_EQ(load.progress(), (QStringList{kSetup, kLoading, kLoaded}));
    EXPECT_TRUE(load.errors().isEmpty());
    EXPECT_FALSE(load.failed());
    EXPECT_EQ(load.item.liveness, 10);
    EXPECT_TRUE(load.harness.leftoverFiles().isEmpty());
}

TEST(ArcLoader, OrdersEachListByWeightThenNeighbour)
{
    Load load;
    ASSERT_TRUE(load.run({{"1", "2", "3"}, {"1", "5", "1"}, {"1", "4", "2.5"}, {"3", "1", "1"},
                          {"1", "6", "1e308"}}));
    EXPECT_EQ(listOf(load, 0), (std::vector<std::pair<int32_t, double>>{
                                   {3, 1.0}, {5, 1.0}, {4, 2.5}, {2, 3.0}, {6, 1e308}}));
}

TEST(ArcLoader, LargestIdentifierIsAcceptedAndTheNextRejected)
{
    {
        Load load;
        ASSERT_TRUE(load.run({{"1000", "3", "1"}}, 1000));
        EXPECT_EQ(load.ids, (std::vector<int32_t>{3, 1000}));
    }
    {
        Load load;
        EXPECT_FALSE(load.run({{"3", "1001", "1"}}, 1000));
        EXPECT_EQ(load.errors(), QStringList{"ERROR: column 'B' contains an invalid number '1001'."});
        EXPECT_TRUE(load.failed());
    }
}

TEST(ArcLoader, IdentifiersAboveTheSignedRangeAreInvalidWhateverTheSetting)
{
    EXPECT_EQ(effectiveMaxNodeIdx(4294967295u), 2147483647u);
    EXPECT_EQ(effectiveMaxNodeIdx(2147483648u), 2147483647u);
    EXPECT_EQ(effectiveMaxNodeIdx(500000000u), 500000000u);
    Load load;
    EXPECT_FALSE(load.run({{"2147483648", "1", "1"}}, 4294967295u));
    EXPECT_EQ(load.errors(),
              QStringList{"ERROR: column 'A' contains an invalid number '2147483648'."});
}

// Each bad row ends the load at that row: one error, the run failed, the
// rows before it were spooled (and the spool is gone), the rows after it
// are not read, and "Loading graph..." never comes.
TEST(ArcLoader, FirstBadCellEndsTheLoadWithItsMessage)
{
    struct Case {
        std::vector<std::string> bad;
        QString message;
    } cases[] = {
        {{"x", "2", "1"}, "ERROR: column 'A' contains an invalid number 'x'."},
        {{" 11", "2", "1"}, "ERROR: column 'A' contains an invalid number ' 11'."},
        {{"1", "-1", "1"}, "ERROR: column 'B' contains an invalid number '-1'."},
        {{"1", "4294967296", "1"}, "ERROR: column 'B' contains an invalid number '4294967296'."},
        {{"1", "2.5", "1"}, "ERROR: column 'B' contains an invalid number '2.5'."},
        {{"1", "", "1"}, "ERROR: column 'B' contains an invalid number ''."},
        {{"1", "2", "abc"}, "ERROR: column 'Weight' contains an invalid number 'abc'.\n"},
        {{"1", "2", ""}, "ERROR: column 'Weight' contains an invalid number ''.\n"},
        {{"1", "2", "-0.5"}, "ERROR: column 'Weight' contains a negative number '-0.5'.\n"},
        // Infinite weights are invalid numbers, whatever their sign or spelling.
        {{"1", "2", "-inf"}, "ERROR: column 'Weight' contains an invalid number '-inf'.\n"},
        {{"1", "2", "inf"}, "ERROR: column 'Weight' contains an invalid number 'inf'.\n"},
        {{"1", "2", "Infinity"}, "ERROR: column 'Weight' contains an invalid number 'Infinity'.\n"},
        {{"1", "2", " INF"}, "ERROR: column 'Weight' contains an invalid number ' INF'.\n"},
        {{"1", "2", "1e309"}, "ERROR: column 'Weight' contains an invalid number '1e309'.\n"},
        {{"1", "2", "-1e309"}, "ERROR: column 'Weight' contains an invalid number '-1e309'.\n"},
        // The first problem of the row wins: the node columns come first.
        {{"x", "y", "-1"}, "ERROR: column 'A' contains an invalid number 'x'."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        Load load;
        // 10 as the largest identifier: " 11" is a valid key but too large.
        EXPECT_FALSE(load.run({{"1", "2", "1"}, c.bad, {"zz", "1", "1"}}, 10));
        EXPECT_EQ(load.errors(), QStringList{c.message});
        EXPECT_EQ(load.progress(), QStringList{kSetup});
        EXPECT_TRUE(load.failed());
        EXPECT_DOUBLE_EQ(load.table.progress(), 2.0 / 3.0);  // the third row is not read
        EXPECT_TRUE(load.harness.leftoverFiles().isEmpty());
    }
}

TEST(ArcLoader, MissingColumnsAreReportedInTheOrderABW)
{
    struct Case {
        QStringList header;
        QString missing;
    } cases[] = {
        {{"X", "Y", "Z"}, "A"},
        {{"X", "B", "Weight"}, "A"},
        {{"A", "X", "Weight"}, "B"},
        {{"A", "X", "Y"}, "B"},
        {{"B", "A", "X"}, "Weight"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header.join(',').toStdString());
        Load load;
        EXPECT_FALSE(load.run({{"1", "2", "1"}}, 100, c.header));
        EXPECT_EQ(load.errors(), QStringList{"ERROR: column '" + c.missing + "' not found.\n"});
        EXPECT_TRUE(load.progress().isEmpty());
        EXPECT_TRUE(load.failed());
        EXPECT_TRUE(load.harness.leftoverFiles().isEmpty());
    }
}

TEST(ArcLoader, ColumnsAreFoundByNameInAnyPosition)
{
    Load load;
    ASSERT_TRUE(load.run({{"x", "2", "7", "1"}}, 100, {"Note", "Weight", "A", "B"}));
    EXPECT_EQ(load.ids, (std::vector<int32_t>{1, 7}));
    EXPECT_EQ(load.graph->weights(0)[0], 2.0);
}

// The rows and one more arc, of a weight that is no whole number, between
// two identifiers above all others: the second pass then keeps every entry
// unpacked (neighbour and weight lists) instead of packed into 8-byte keys,
// and the checks read the other form. Neither identifier repeats.
Rows withFractionalArc(Rows rows)
{
    rows.push_back({"5000000", "5000001", "0.5"});
    return rows;
}

TEST(ArcLoader, RepeatedArcsAndSelfLoopsFail)
{
    struct Case {
        Rows rows;
        QString message;
        std::vector<int32_t> ids;
    } cases[] = {
        {{{"7", "7", "1"}}, "Error: Arc(7,7) is duplicated", {7}},
        {{{"3", "8", "1"}, {"8", "3", "2"}}, "Error: Arc(8,3) is duplicated", {3, 8}},
        {{{"3", "8", "1"}, {"3", "8", "1"}}, "Error: Arc(8,3) is duplicated", {3, 8}},
        // Node 9 (highest) is examined first; in its list 2 and 4 repeat,
        // the smaller one is named.
        {{{"9", "4", "1"}, {"2", "9", "1"}, {"4", "9", "1"}, {"9", "2", "5"}, {"1", "2", "1"},
          {"2", "1", "1"}},
         "Error: Arc(9,2) is duplicated",
         {1, 2, 4, 9}},
    };
    for (const Case& c : cases)
        for (const bool fractional : {false, true}) {
            SCOPED_TRACE(c.message.toStdString() + (fractional ? ", unpacked" : ", packed"));
            Load load;
            EXPECT_FALSE(load.run(fractional ? withFractionalArc(c.rows) : c.rows));
            EXPECT_EQ(load.errors(), QStringList{c.message});
            EXPECT_EQ(load.progress(), (QStringList{kSetup, kLoading}));
            EXPECT_TRUE(load.failed());
            std::vector<int32_t> ids = c.ids;
            if (fractional)
                ids.insert(ids.end(), {5000000, 5000001});
            EXPECT_EQ(load.ids, ids);  // the table reaches the caller before the check
            EXPECT_TRUE(load.harness.leftoverFiles().isEmpty());
        }
}

TEST(ArcLoader, ZeroAndNanWeightsAreDroppedSilently)
{
    Load load;
    ASSERT_TRUE(load.run({{"40", "41", "0"}, {"1", "2", "1"}, {"50", "2", "nan"}, {"2", "3", "-0"},
                          {"60", "61", "-nan"}, {"62", "63", "NaN"}, {"64", "65", "1e-400"},
                          {"41", "1", "0.5"}}));
    EXPECT_EQ(load.ids, (std::vector<int32_t>{1, 2, 41}));
    EXPECT_EQ(load.graph->entryCount, 4);
    EXPECT_TRUE(load.errors().isEmpty());
}

TEST(ArcLoader, AllZeroWeightsOrNoRowsGiveAnEmptyGraph)
{
    MemoryTable empty(QStringList{"A", "B", "Weight"}, {});
    for (bool noRows : {false, true}) {
        SCOPED_TRACE(noRows ? "no rows" : "zero weights");
        Load load;
        AdjacencyGraph* g = noRows ? load.run(&empty) : load.run({{"1", "2", "0"}, {"3", "4", "0"}});
        ASSERT_TRUE(g);
        EXPECT_EQ(g->nodeCount, 0);
        EXPECT_EQ(g->entryCount, 0);
        EXPECT_EQ(g->maxDegree, 0);
        EXPECT_TRUE(load.ids.empty());
        EXPECT_EQ(load.progress(), (QStringList{kSetup, kLoading, kLoaded}));
        EXPECT_TRUE(load.errors().isEmpty());
        EXPECT_FALSE(load.failed());
        EXPECT_TRUE(load.harness.leftoverFiles().isEmpty());
    }
}

TEST(ArcLoader, TableWithoutRowsStillHasItsColumnsChecked)
{
    MemoryTable misnamed(QStringList{"A", "Bee", "Weight"}, {});
    Load load;
    EXPECT_FALSE(load.run(&misnamed));
    EXPECT_EQ(load.errors(), QStringList{"ERROR: column 'B' not found.\n"});
    EXPECT_TRUE(load.failed());
    EXPECT_TRUE(load.harness.leftoverFiles().isEmpty());
}

// A source that changes the run state after k rows: the host stopping the
// run, or another operator of the run failing.
class StoppingSource : public RowSource {
public:
    StoppingSource(RowSource* inner, GlobalParameters* parameters, int k,
                   int state = GlobalParameters::Stopped)
        : inner_(inner), parameters_(parameters), k_(k), state_(state)
    {
    }
    OneRow* nextRow() override
    {
        if (served_++ == k_)
            parameters_->setRunState(state_);
        return inner_->nextRow();
    }

private:
    RowSource* inner_;
    GlobalParameters* parameters_;
    int k_;
    int state_;
    int served_ = 0;
};

TEST(ArcLoader, StopByTheHostInTheFirstPassEndsQuietly)
{
    for (int k : {0, 1, 3}) {
        SCOPED_TRACE(k);
        Load load;
        load.table = MemoryTable({"A", "B", "Weight"}, {{"1", "2", "1"}, {"2", "3", "1"}, {"3", "4", "0"},
                                                        {"4", "5", "1"}, {"5", "6", "1"}});
        StoppingSource source(&load.table, &load.harness.parameters(), k);
        EXPECT_FALSE(load.run(&source));
        EXPECT_TRUE(load.errors().isEmpty());
        EXPECT_EQ(load.harness.parameters().runState(), GlobalParameters::Stopped);
        EXPECT_EQ(load.item.errorFlag, 0);
        EXPECT_FALSE(load.progress().contains(kLoading));
        EXPECT_LE(load.table.progress(), (k + 1) / 5.0);
        EXPECT_TRUE(load.harness.leftoverFiles().isEmpty());
    }
}

// A run that another operator has failed (run state 5) ends the load where
// it is noticed, in the middle of the table or when pin 0 ends, with no
// message and nothing marked: the error flag stays that of the operator
// that failed.
TEST(ArcLoader, ARunFailedElsewhereEndsTheLoadWithoutMarkingThisOperator)
{
    const Rows rows = {{"1", "2", "1"}, {"2", "3", "1"}, {"3", "4", "0"}};
    struct Case {
        int k;       // rows served before the run state turns 5
        bool empty;  // a table without rows
    } cases[] = {{0, false}, {1, false}, {3, false}, {0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "k " << c.k << (c.empty ? " empty" : ""));
        Load load;
        load.table = MemoryTable({"A", "B", "Weight"}, c.empty ? Rows{} : rows);
        StoppingSource source(&load.table, &load.harness.parameters(), c.k, GlobalParameters::Failed);
        EXPECT_FALSE(load.run(&source));
        EXPECT_TRUE(load.errors().isEmpty());
        EXPECT_EQ(load.harness.parameters().runState(), GlobalParameters::Failed);
        EXPECT_EQ(load.item.errorFlag, 0);
        EXPECT_FALSE(load.progress().contains(kLoading));
        EXPECT_TRUE(load.harness.leftoverFiles().isEmpty());
    }
}

TEST(ArcLoader, StopByTheHostInTheSecondPassEndsQuietly)
{
    Load load;
    PhaseHookScope hook([&](const char* phase) {
        if (std::string(phase) == "construction")
            load.harness.parameters().setRunState(GlobalParameters::Stopped);
    });
    EXPECT_FALSE(load.run({{"1", "2", "1"}, {"2", "3", "1"}}));
    EXPECT_TRUE(load.errors().isEmpty());
    EXPECT_EQ(load.item.errorFlag, 0);
    EXPECT_EQ(load.progress(), (QStringList{kSetup, kLoading}));
    EXPECT_TRUE(load.harness.leftoverFiles().isEmpty());
}

TEST(ArcLoader, AnExistingSpoolPathIsNeitherUsedNorRemoved)
{
    Load load;
    QFile other(load.spoolPath());
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("someone else's");
    other.close();
    EXPECT_FALSE(load.run({{"1", "2", "1"}}));
    EXPECT_EQ(load.errors(), QStringList{"Cannot open Community Detection Temp file '" +
                                         load.spoolPath() + "' for write."});
    EXPECT_TRUE(load.failed());
    ASSERT_TRUE(other.open(QIODevice::ReadOnly));
    EXPECT_EQ(other.readAll(), QByteArray("someone else's"));
}

// Replaces the spool at path by a well-formed one of the given column types
// (MetaInfo::Key or MetaInfo::Double), one row per entry of rows. A double
// column must start at a multiple of 8 bytes of the record (no odd number of
// key columns before it), as in the loader's own spool.
void rewriteSpool(const QString& path, const std::vector<int>& types,
                  const std::vector<std::vector<double>>& rows)
{
    QFile::remove(path);
    const size_t columns = types.size();
    std::vector<uint32_t> keys(columns);
    std::vector<double> doubles(columns);
    PinOutMetaData meta;
    OneRow row(&meta);
    row.setNumberOfColumns(int(columns));
    void** values = row.getAllColForWrite();
    for (size_t i = 0; i < columns; ++i) {
        row.setColName(int(i), QString(QChar('a' + int(i))));
        row.setMetaType(int(i), MetaInfo(types[i], -1));
        values[i] = types[i] == MetaInfo::Key ? static_cast<void*>(&keys[i]) : &doubles[i];
    }
    CItemHDWriter writer;
    ASSERT_TRUE(writer.openHD(path, nullptr, -1, 0));
    for (const std::vector<double>& cells : rows) {
        for (size_t i = 0; i < columns; ++i) {
            keys[i] = uint32_t(cells[i]);
            doubles[i] = cells[i];
        }
        ASSERT_TRUE(writer.writeToHD(&row));
    }
    ASSERT_TRUE(writer.closeHD(0));
}

// The spool damaged between the passes: cut inside a row, cut at a row
// boundary, grown by a row, or replaced by rows that do not read back as two
// keys and a weight (even where the counts would still match). Each fails
// the run with one line naming the file and what went wrong, and the spool
// is removed.
TEST(ArcLoader, ADamagedSpoolFailsTheRun)
{
    constexpr int K = MetaInfo::Key, D = MetaInfo::Double;
    struct Case {
        const char* name;
        std::function<void(const QString&)> damage;
        QString reason;
    } cases[] = {
        {"cut inside a row",
         [](const QString& p) { ASSERT_EQ(::truncate(p.toLocal8Bit().constData(), QFile(p).size() - 5), 0); },
         "ends inside a row"},
        {"cut at a row boundary",
         [](const QString& p) { ASSERT_EQ(::truncate(p.toLocal8Bit().constData(), QFile(p).size() - 16), 0); },
         "rows read back do not match those written"},
        {"one row more",
         [](const QString& p) {
             QFile f(p);
             ASSERT_TRUE(f.open(QIODevice::Append));
             const uint32_t ab[2] = {1, 2};
             const double w = 1.0;
             f.write(reinterpret_cast<const char*>(ab), 8);
             f.write(reinterpret_cast<const char*>(&w), 8);
         },
         "rows read back do not match those written"},
        {"an unknown identifier",
         [](const QString& p) {
             QFile f(p);
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             ASSERT_TRUE(f.seek(f.size() - 16));
             const uint32_t a = 99999999;
             f.write(reinterpret_cast<const char*>(&a), 4);
         },
         "rows read back do not match those written"},
        {"removed", [](const QString& p) { QFile::remove(p); }, "cannot open (No such file or directory)"},
        // 0.5 is no key: the arcs 1-2, 2-3, 3-1 with an unreadable first end
        // in place of 3 still give every node its two arcs.
        {"a node column that holds no key",
         [](const QString& p) { rewriteSpool(p, {D, D, D}, {{0.5, 2, 1}, {1, 2, 1}, {3, 1, 1}}); },
         "rows read back do not match those written"},
        {"a weight column missing",
         [](const QString& p) { rewriteSpool(p, {K, K}, {{1, 2}, {2, 3}, {3, 1}}); },
         "rows read back do not match those written"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Load load;
        PhaseHookScope hook([&](const char* phase) {
            if (std::string(phase) == "construction")
                c.damage(load.spoolPath());
        });
        EXPECT_FALSE(load.run({{"1", "2", "1"}, {"2", "3", "1"}, {"3", "1", "1"}}));
        EXPECT_EQ(load.errors(),
                  QStringList{"ERROR: temporary file '" + load.spoolPath() + "': " + c.reason});
        EXPECT_TRUE(load.failed());
        EXPECT_TRUE(load.harness.leftoverFiles().isEmpty());
    }
}

// A table big enough that the spool is flushed during the first pass.
class ChainSource : public RowSource {
public:
    explicit ChainSource(uint32_t rows) : rows_(rows)
    {
        row_.setNumberOfColumns(3);
        row_.setColName(0, "A");
        row_.setColName(1, "B");
        row_.setColName(2, "Weight");
    }
    OneRow* nextRow() override
    {
        if (next_ >= rows_)
            return nullptr;
        text_[0] = std::to_string(next_);
        text_[1] = std::to_string(next_ + 1);
        text_[2] = "1";
        for (int k = 0; k < 3; ++k)
            views_[k] = text_[k];
        ++next_;
        row_.setTextCells(views_);
        return &row_;
    }
    uint32_t served() const { return next_; }

private:
    uint32_t rows_, next_ = 0;
    OneRow row_;
    std::string text_[3];
    std::string_view views_[3];
};

// Runs a load under a file size limit in a child process and exits 0 when
// it failed the way it should: one error line naming the spool file and the
// system's reason, the run failed, the spool removed.
void loadUnderFileSizeLimit(uint32_t rows, rlim_t limit)
{
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit rl{limit, limit};
    setrlimit(RLIMIT_FSIZE, &rl);
    bool ok = false;
    {
        Load load;
        ChainSource source(rows);
        ok = !load.run(&source) && load.failed() && load.harness.leftoverFiles().isEmpty() &&
             load.errors().size() == 1 && !load.progress().contains(kLoaded);
        for (QString e : load.errors())
            std::fprintf(stderr, "%s\n", qPrintable(e.replace(load.spoolPath(), "SPOOL")));
        std::fprintf(stderr, "rows read: %u\n", source.served());
    }
    std::fflush(stderr);
    _exit(ok ? 0 : 1);
}

TEST(ArcLoaderDeathTest, ASpoolThatCannotBeWrittenFailsTheRun)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Written during the first pass (more than one 4 MiB buffer of rows):
    // the load stops at the failing row.
    EXPECT_EXIT(loadUnderFileSizeLimit(400000, 1 << 20), testing::ExitedWithCode(0),
                "ERROR: temporary file 'SPOOL': cannot write \\(File too large\\)\n"
                "rows read: 26[0-9][0-9][0-9][0-9]\n");
    // Written only when the spool is closed.
    EXPECT_EXIT(loadUnderFileSizeLimit(1000, 4096), testing::ExitedWithCode(0),
                "ERROR: temporary file 'SPOOL': cannot write \\(File too large\\)\n"
                "rows read: 1000\n");
}

// A source that fails after k rows, the way a malformed file does.
class FailingSource : public RowSource {
public:
    FailingSource(RowSource* inner, int k) : inner_(inner), k_(k) {}
    OneRow* nextRow() override { return served_++ < k_ ? inner_->nextRow() : nullptr; }
    bool failed() const override { return served_ > k_; }
    QString errorMessage() const override { return "ERROR: the input broke."; }

private:
    RowSource* inner_;
    int k_;
    int served_ = 0;
};

TEST(ArcLoader, AFailingInputFailsTheRunWithItsOwnMessage)
{
    for (int k : {0, 2}) {
        SCOPED_TRACE(k);
        Load load;
        load.table = MemoryTable({"A", "B", "Weight"}, {{"1", "2", "1"}, {"2", "3", "1"}, {"3", "4", "1"}});
        FailingSource source(&load.table, k);
        EXPECT_FALSE(load.run(&source));
        EXPECT_EQ(load.errors(), QStringList{"ERROR: the input broke."});
        // The host marked the run failed; the loader, seeing a run that
        // no longer goes on, marks nothing.
        EXPECT_EQ(load.harness.parameters().runState(), GlobalParameters::Failed);
        EXPECT_EQ(load.item.errorFlag, 0);
        EXPECT_TRUE(load.harness.leftoverFiles().isEmpty());
    }
}

// Under an address-space limit the counter cannot grow to a large
// identifier: the load fails with its message instead of ending the
// process. (Not under AddressSanitizer, which reserves far more address
// space than any limit would leave.)
#if !defined(__SANITIZE_ADDRESS__)
void loadUnderAddressSpaceLimit()
{
    rlimit rl{};
    getrlimit(RLIMIT_AS, &rl);
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    unsigned long pages = 0;
    if (!f || std::fscanf(f, "%lu", &pages) != 1)
        _exit(2);
    std::fclose(f);
    rl.rlim_cur = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (rlim_t(256) << 20);
    setrlimit(RLIMIT_AS, &rl);
    bool ok = false;
    {
        Load load;
        // Identifier 2^31 - 1 needs an 8 GiB counter.
        ok = !load.run({{"1", "2", "1"}, {"2147483647", "1", "1"}}, 2147483647u) && load.failed() &&
             load.harness.leftoverFiles().isEmpty();
        for (const QString& e : load.errors())
            std::fprintf(stderr, "%s", qPrintable(e));
    }
    std::fflush(stderr);
    _exit(ok ? 0 : 1);
}

TEST(ArcLoaderDeathTest, ACounterThatCannotGrowFailsTheRun)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(loadUnderAddressSpaceLimit(), testing::ExitedWithCode(0),
                "^Memory Allocation error 1: analyze a smaller graph or increase physical RAM in "
                "server\n$");
}
#endif

// ---- random graphs against the simple loops ---------------------------------

// What the sort-based check reports: nodes from N - 1 down, each list
// sorted, the first equal pair. Node numbers through findNodeIndex.
QString oracleDuplicate(const std::vector<reference::Arc>& arcs, const std::vector<int32_t>& ids)
{
    std::vector<std::vector<int32_t>> lists(ids.size());
    for (const reference::Arc& arc : arcs) {
        if (arc.weight == 0)
            continue;
        const int32_t u = findNodeIndex(ids, int32_t(arc.a)), v = findNodeIndex(ids, int32_t(arc.b));
        lists[size_t(u)].push_back(v);
        lists[size_t(v)].push_back(u);
    }
    for (size_t u = lists.size(); u-- > 0;) {
        std::vector<int32_t> copy = lists[u];
        std::sort(copy.begin(), copy.end());
        for (size_t k = 1; k < copy.size(); ++k)
            if (copy[k] == copy[k - 1])
                return QStringLiteral("Error: Arc(%1,%2) is duplicated")
                    .arg(qint64(ids[u]))
                    .arg(qint64(ids[size_t(copy[k])]));
    }
    return QString();
}

// An R-MAT table with some zero weights and `planted` repeated arcs: copies
// of existing arcs (either way round) or self-loops, at random places. With
// `clustered`, the copies are all arcs of one node, so that its list holds
// several repeated neighbours.
std::vector<reference::Arc> randomTable(uint64_t seed, int scale, int planted, bool clustered = false)
{
    std::vector<reference::Arc> arcs = reference::generateRmat(seed, scale, 4);
    std::mt19937_64 rng(seed * 7 + 1);
    // Some zero weights: neither counted nor checked.
    for (size_t i = 0; i < arcs.size(); i += 11)
        arcs[i].weight = 0;
    std::vector<reference::Arc> pool = arcs;
    if (clustered) {
        const uint32_t hub = arcs[rng() % arcs.size()].a;
        pool.clear();
        for (const reference::Arc& arc : arcs)
            if (arc.a == hub || arc.b == hub)
                pool.push_back(arc);
    }
    for (int p = 0; p < planted; ++p) {
        reference::Arc arc = pool[rng() % pool.size()];
        switch (rng() % 4) {
        case 0:
            std::swap(arc.a, arc.b);
            break;
        case 1:
            if (!clustered)
                arc.b = arc.a;  // a self-loop
            break;
        default:
            break;
        }
        arc.weight = 1 + uint32_t(rng() % 3);
        arcs.insert(arcs.begin() + std::ptrdiff_t(rng() % (arcs.size() + 1)), arc);
    }
    return arcs;
}

TEST(ArcLoader, RepeatedArcReportMatchesTheSortBasedCheck)
{
    for (uint64_t seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE(seed);
        const bool clustered = seed % 3 == 0;
        const std::vector<reference::Arc> arcs =
            randomTable(seed, 7 + int(seed % 4), clustered ? 2 + int(seed % 5) : int(seed % 4), clustered);
        reference::ArcArraySource source(arcs);
        Load load;
        AdjacencyGraph* g = load.run(&source);
        const QString expected = oracleDuplicate(arcs, load.ids);
        if (expected.isEmpty()) {
            EXPECT_TRUE(g);
            EXPECT_TRUE(load.errors().isEmpty());
        } else {
            EXPECT_FALSE(g);
            EXPECT_EQ(load.errors(), QStringList{expected});
        }
    }
}

// Without repeats the graph holds exactly the accepted arcs: node numbers as
// findNodeIndex gives them, both ends, each list ordered by (weight,
// neighbour).
TEST(ArcLoader, GraphHoldsExactlyTheAcceptedArcs)
{
    for (uint64_t seed = 100; seed < 106; ++seed) {
        SCOPED_TRACE(seed);
        const std::vector<reference::Arc> arcs = randomTable(seed, 9, 0);
        reference::ArcArraySource source(arcs);
        Load load;
        ASSERT_TRUE(load.run(&source));
        std::vector<int32_t> expectedIds;
        for (const reference::Arc& arc : arcs)
            if (arc.weight > 0) {
                expectedIds.push_back(int32_t(arc.a));
                expectedIds.push_back(int32_t(arc.b));
            }
        std::sort(expectedIds.begin(), expectedIds.end());
        expectedIds.erase(std::unique(expectedIds.begin(), expectedIds.end()), expectedIds.end());
        ASSERT_EQ(load.ids, expectedIds);

        std::vector<std::vector<std::pair<double, int32_t>>> lists(expectedIds.size());
        for (const reference::Arc& arc : arcs) {
            if (arc.weight == 0)
                continue;
            const int32_t u = findNodeIndex(expectedIds, int32_t(arc.a));
            const int32_t v = findNodeIndex(expectedIds, int32_t(arc.b));
            lists[size_t(u)].push_back({double(arc.weight), v});
            lists[size_t(v)].push_back({double(arc.weight), u});
        }
        const AdjacencyGraph& g = *load.graph;
        ASSERT_EQ(g.nodeCount, int32_t(lists.size()));
        int32_t maxDegree = 0;
        for (size_t u = 0; u < lists.size(); ++u) {
            std::sort(lists[u].begin(), lists[u].end());
            std::vector<std::pair<double, int32_t>> got;
            for (int32_t k = 0; k < g.degree(int32_t(u)); ++k)
                got.push_back({g.weights(int32_t(u))[k], g.neighbours(int32_t(u))[k]});
            ASSERT_EQ(got, lists[u]) << "node " << u;
            maxDegree = std::max(maxDegree, int32_t(lists[u].size()));
        }
        EXPECT_EQ(g.maxDegree, maxDegree);
    }
}

// Rows joining node `hub` to each of `others`, weight 1.
Rows hubRows(int hub, int first, int count)
{
    Rows rows;
    for (int k = 0; k < count; ++k)
        rows.push_back({std::to_string(hub), std::to_string(first + k), "1"});
    return rows;
}

Rows joined(Rows a, const Rows& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Weights at the edges of what packs into a key (whole numbers from 1 to
// 2^32 - 1): a table of such weights is filled packed, any other weight
// sends the whole table the unpacked way. Either way every list holds the
// weights as given, ordered by (weight, neighbour), short lists and a long
// one alike.
TEST(ArcLoader, WeightsThatPackAndWeightsThatDoNotLoadAlike)
{
    const std::vector<std::vector<std::string>> weightSets = {
        {"4294967295", "1", "7"}, {"4294967296", "1"}, {"1", "1.5"}, {"1e300", "2", "3"}, {"0.25", "1e-300"}};
    for (const std::vector<std::string>& weights : weightSets) {
        SCOPED_TRACE(weights[0]);
        Rows rows;
        for (int k = 0; k < 300; ++k)
            rows.push_back({"70000", std::to_string(k * 7 % 300), weights[size_t(k) % weights.size()]});
        for (int k = 0; k < 20; ++k)
            rows.push_back({std::to_string(400 + k), std::to_string(500 + k % 3), weights[size_t(k) % weights.size()]});
        Load load;
        ASSERT_TRUE(load.run(rows));
        std::vector<std::vector<std::pair<double, int32_t>>> lists(load.ids.size());
        for (const std::vector<std::string>& r : rows) {
            const int32_t u = findNodeIndex(load.ids, std::stoi(r[0])), v = findNodeIndex(load.ids, std::stoi(r[1]));
            const double w = std::strtod(r[2].c_str(), nullptr);
            lists[size_t(u)].push_back({w, v});
            lists[size_t(v)].push_back({w, u});
        }
        const AdjacencyGraph& g = *load.graph;
        ASSERT_EQ(g.nodeCount, int32_t(lists.size()));
        for (size_t u = 0; u < lists.size(); ++u) {
            std::sort(lists[u].begin(), lists[u].end());
            std::vector<std::pair<double, int32_t>> got;
            for (int32_t k = 0; k < g.degree(int32_t(u)); ++k)
                got.push_back({g.weights(int32_t(u))[k], g.neighbours(int32_t(u))[k]});
            ASSERT_EQ(got, lists[u]) << "node " << u;
        }
    }
}

// Repeats in short lists (checked pair by pair) and long ones (checked by
// marks): the highest node with a repeat is named, with the smallest
// neighbour its list holds twice, whichever kind of list it is.
TEST(ArcLoader, RepeatedArcReportedAlikeInShortAndLongLists)
{
    struct Case {
        const char* name;
        Rows rows;
        QString message;
    } cases[] = {
        {"long list, two repeats: the smaller named",
         joined(hubRows(1000, 100, 40), {{"130", "1000", "2"}, {"1000", "120", "3"}}),
         "Error: Arc(1000,120) is duplicated"},
        {"long list, its first and last entries repeat",
         joined(joined({{"1000", "139", "1"}}, hubRows(1000, 100, 39)), {{"139", "1000", "1"}}),
         "Error: Arc(1000,139) is duplicated"},
        {"self-loop in a long list", joined(hubRows(1000, 100, 30), {{"1000", "1000", "1"}}),
         "Error: Arc(1000,1000) is duplicated"},
        {"long list without repeats above a short list with one",
         joined(hubRows(1000, 100, 40), {{"50", "60", "1"}, {"60", "50", "1"}}),
         "Error: Arc(60,50) is duplicated"},
        {"short list with a repeat above a long list with one",
         joined(joined(hubRows(10, 100, 40), {{"10", "110", "1"}}), {{"2000", "3000", "1"}, {"3000", "2000", "1"}}),
         "Error: Arc(3000,2000) is duplicated"},
        {"short list at its longest, last two entries repeat",
         joined(hubRows(1000, 100, 15), {{"114", "1000", "1"}}), "Error: Arc(1000,114) is duplicated"},
        {"short list, three copies of one neighbour and two of a smaller one",
         {{"9", "5", "1"}, {"9", "7", "1"}, {"7", "9", "1"}, {"9", "7", "1"}, {"5", "9", "1"}},
         "Error: Arc(9,5) is duplicated"},
    };
    for (const Case& c : cases)
        for (const bool fractional : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (fractional ? ", unpacked" : ", packed"));
            Load load;
            EXPECT_FALSE(load.run(fractional ? withFractionalArc(c.rows) : c.rows));
            EXPECT_EQ(load.errors(), QStringList{c.message});
            EXPECT_TRUE(load.failed());
            EXPECT_TRUE(load.harness.leftoverFiles().isEmpty());
        }
}

// The identifier map of the second pass at the edges of the counter's
// chunks (2^17 entries) and at maxNodeIdx, which is the last entry of a
// chunk or the first of one.
TEST(ArcLoader, IdentifiersAtChunkEdgesAndAtTheLargestMapToTheirNodes)
{
    struct Case {
        uint32_t maxNodeIdx;
        std::vector<int32_t> ids;
    } cases[] = {
        {262143, {0, 131071, 131072, 262142, 262143}},
        {262144, {1, 131072, 262143, 262144}},
        {131071, {131070, 131071}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maxNodeIdx);
        Rows rows;
        // Every pair of identifiers once, weight by position: each list
        // shows which identifiers it was mapped to.
        for (size_t i = 0; i < c.ids.size(); ++i)
            for (size_t j = i + 1; j < c.ids.size(); ++j)
                rows.push_back({std::to_string(c.ids[j]), std::to_string(c.ids[i]), std::to_string(1 + i * 10 + j)});
        Load load;
        ASSERT_TRUE(load.run(rows, c.maxNodeIdx));
        EXPECT_EQ(load.ids, c.ids);
        for (size_t i = 0; i < c.ids.size(); ++i) {
            std::vector<std::pair<int32_t, double>> expected;
            for (size_t j = 0; j < c.ids.size(); ++j)
                if (j != i)
                    expected.push_back({c.ids[j], double(1 + std::min(i, j) * 10 + std::max(i, j))});
            std::sort(expected.begin(), expected.end(),
                      [](const auto& x, const auto& y) { return x.second < y.second; });
            EXPECT_EQ(listOf(load, int32_t(i)), expected) << "node " << i;
        }
    }
}

// Loaded R-MAT tables are the graph of reference/ to the bit: identifiers
// scattered (as generated) or dense (renumbered 0..n-1 in order), hub lists
// long enough for every path of the weight order, weights whole or halved
// (the halves go to the host's pair sort).
TEST(ArcLoader, RmatTablesLoadAsTheReferenceGraph)
{
    struct Case {
        int scale, edgeFactor;
        bool dense, halved;
    } cases[] = {{13, 8, false, false}, {13, 8, true, false}, {12, 16, true, true}, {12, 8, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "scale " << c.scale << (c.dense ? " dense" : " scattered"));
        std::vector<reference::Arc> arcs = reference::generateRmat(uint64_t(c.scale), c.scale, c.edgeFactor);
        if (c.dense) {
            const std::vector<int64_t> ids = reference::identifiersOf(reference::identifiedArcs(arcs));
            for (reference::Arc& a : arcs) {
                a.a = uint32_t(std::lower_bound(ids.begin(), ids.end(), int64_t(a.a)) - ids.begin());
                a.b = uint32_t(std::lower_bound(ids.begin(), ids.end(), int64_t(a.b)) - ids.begin());
            }
        }
        Load load;
        if (!c.halved) {
            reference::ArcArraySource source(arcs);
            ASSERT_TRUE(load.run(&source));
            EXPECT_GE(load.graph->maxDegree, 1024);
            EXPECT_TRUE(reference::loadedFromArcs(arcs, *load.graph, load.ids));
            continue;
        }
        // Halved weights, as text ("49.5" is exact): against the graph that
        // reference/ builds from the same halved arcs.
        std::vector<reference::IdentifiedArc> identified = reference::identifiedArcs(arcs);
        Rows rows;
        for (reference::IdentifiedArc& a : identified) {
            a.w /= 2;
            rows.push_back({std::to_string(a.a), std::to_string(a.b), QString::number(a.w, 'f', 1).toStdString()});
        }
        ASSERT_TRUE(load.run(rows));
        const std::vector<int64_t> expectedIds = reference::identifiersOf(identified);
        EXPECT_TRUE(std::equal(load.ids.begin(), load.ids.end(), expectedIds.begin(), expectedIds.end()));
        EXPECT_TRUE(reference::sameGraph(*reference::graphFromIdentifiedArcs(identified), *load.graph));
    }
}

// The counts are added a few rows after each row arrives, and the second
// pass moves rows through steps a few rows apart: tables of every length
// around those distances (and their multiples) load as the reference graph,
// the last rows' counts and entries included; zero weights in between take
// no place in either.
TEST(ArcLoader, TablesOfEveryLengthAroundTheRowsInFlightLoadAsTheReferenceGraph)
{
    const std::vector<reference::Arc> all = reference::generateRmat(7, 9, 4);
    ASSERT_GE(all.size(), size_t(300));
    for (size_t rows : {1, 2, 15, 16, 17, 31, 32, 33, 47, 48, 49, 63, 64, 65, 66, 127, 128, 129, 257}) {
        for (bool zeros : {false, true}) {
            SCOPED_TRACE(testing::Message() << rows << " rows" << (zeros ? ", every third of weight 0" : ""));
            std::vector<reference::Arc> arcs(all.begin(), all.begin() + ptrdiff_t(rows));
            if (zeros)
                for (size_t i = 1; i < arcs.size(); i += 3)
                    arcs[i].weight = 0;
            reference::ArcArraySource source(arcs);
            Load load;
            ASSERT_TRUE(load.run(&source));
            // The graph of the rows of positive weight alone.
            std::vector<reference::Arc> kept;
            std::copy_if(arcs.begin(), arcs.end(), std::back_inserter(kept),
                         [](const reference::Arc& a) { return a.weight > 0; });
            EXPECT_TRUE(reference::loadedFromArcs(kept, *load.graph, load.ids));
            EXPECT_EQ(load.progress(), (QStringList{kSetup, kLoading, kLoaded}));
        }
    }
}

// A bad row fails at its own row with its own message, wherever it falls
// among the rows whose counts are still pending: the rows after it are not
// read and nothing is loaded.
TEST(ArcLoader, ABadRowAnywhereAmongThePendingCountsFailsAtItsOwnRow)
{
    constexpr size_t kRows = 200;
    for (size_t bad : {size_t(0), size_t(1), size_t(15), size_t(16), size_t(63), size_t(64), size_t(65),
                       size_t(127), size_t(128), kRows - 1}) {
        for (const char* weight : {"x", "-2"}) {
            SCOPED_TRACE(testing::Message() << "row " << bad << ", weight " << weight);
            Rows rows;
            for (size_t i = 0; i < kRows; ++i)
                rows.push_back({std::to_string(i), std::to_string(i + 1), "1"});
            rows[bad][2] = weight;
            Load load;
            EXPECT_FALSE(load.run(rows));
            const QString message = std::string(weight) == "x"
                                        ? QStringLiteral("ERROR: column 'Weight' contains an invalid number 'x'.\n")
                                        : QStringLiteral("ERROR: column 'Weight' contains a negative number '-2'.\n");
            EXPECT_EQ(load.errors(), QStringList{message});
            EXPECT_EQ(load.progress(), QStringList{kSetup});
            EXPECT_TRUE(load.failed());
            EXPECT_DOUBLE_EQ(load.table.progress(), double(bad + 1) / double(kRows));
            EXPECT_TRUE(load.harness.leftoverFiles().isEmpty());
        }
    }
}

// An arc given twice (or both ways round) is reported as the sorted check
// reports it, however many rows apart its two copies are: in the same step
// of the second pass, in neighbouring steps, or many rows apart, and at the
// table's first and last rows.
TEST(ArcLoader, RepeatedArcsAnyNumberOfRowsApartAreReportedAsTheSortedCheckDoes)
{
    const std::vector<reference::Arc> base = reference::generateRmat(11, 9, 4);
    ASSERT_GE(base.size(), size_t(200));
    struct Case {
        size_t first, gap;
        bool reversed;
    } cases[] = {{0, 1, false},  {0, 15, true},  {3, 16, false}, {5, 17, true},  {10, 47, false},
                 {10, 48, true}, {20, 49, false}, {30, 64, true}, {40, 65, false}, {0, 199, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "copy of row " << c.first << " " << c.gap << " rows later"
                                        << (c.reversed ? ", reversed" : ""));
        std::vector<reference::Arc> arcs(base.begin(), base.begin() + 199);
        reference::Arc copy = arcs[c.first];
        if (c.reversed)
            std::swap(copy.a, copy.b);
        arcs.insert(arcs.begin() + ptrdiff_t(c.first + c.gap), copy);
        reference::ArcArraySource source(arcs);
        Load load;
        EXPECT_FALSE(load.run(&source));
        const QString expected = oracleDuplicate(arcs, load.ids);
        ASSERT_FALSE(expected.isEmpty());
        EXPECT_EQ(load.errors(), QStringList{expected});
        EXPECT_TRUE(load.failed());
        EXPECT_TRUE(load.harness.leftoverFiles().isEmpty());
    }
}

// ---- findNodeIndex -----------------------------------------------------------

TEST(FindNodeIndex, FindsPresentIdentifiersAndOnlyThose)
{
    const std::vector<int32_t> t = {5, 17, 900};
    const std::pair<int32_t, int32_t> cases[] = {{5, 0}, {17, 1}, {900, 2}, {4, -1},
                                                 {6, -1}, {899, -1}, {901, -1}, {-5, -1}};
    for (auto [id, expected] : cases)
        EXPECT_EQ(findNodeIndex(t, id), expected) << id;
    EXPECT_EQ(findNodeIndex({7}, 7), 0);
    EXPECT_EQ(findNodeIndex({7}, 8), -1);
    EXPECT_EQ(findNodeIndex({-3, 2147483647}, 2147483647), 1);
    EXPECT_EQ(findNodeIndex({-3, 2147483647}, -3), 0);
}

TEST(FindNodeIndex, AgreesWithABinarySearchOnRandomTables)
{
    std::mt19937 rng(5);
    for (int round = 0; round < 200; ++round) {
        std::vector<int32_t> t(1 + rng() % 40);
        for (int32_t& v : t)
            v = int32_t(rng() % 200);
        std::sort(t.begin(), t.end());
        t.erase(std::unique(t.begin(), t.end()), t.end());
        for (int32_t id = -1; id <= 201; ++id) {
            const auto it = std::lower_bound(t.begin(), t.end(), id);
            const int32_t expected = it != t.end() && *it == id ? int32_t(it - t.begin()) : -1;
            ASSERT_EQ(findNodeIndex(t, id), expected) << id;
        }
    }
}

}  // namespace
