// --ids auto's decision: the rule on rows as cases (AutoIdsScan), the
// pre-scan of a table file (preScanIds) against the decision the arc feed
// takes when it reads the same table once, and the inputs that are not
// pre-scanned (standard input, a FIFO).
#include "app/hosting/ArcFeed.h"
#include "app/hosting/AutoIds.h"
#include "app/table/CsvReader.h"
#include "app/table/RmatSpec.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace {

constexpr uint32_t kMax = 0x7fffffff;

struct Row {
    std::string a, b;
    double w = 1;
    bool weightOk = true;
    int repeat = 1;
};

struct ScanCase {
    const char* name;
    std::vector<Row> rows;
    bool plain;
    int endsAt = -1;  // the row that ends the table, -1 for none
    uint32_t maxNodeIdx = kMax;
};

const double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(AutoIds, DecisionOnRows)
{
    const std::vector<ScanCase> cases = {
        {"small integers", {{"0", "1"}, {"1", "2"}}, true},
        {"a name", {{"1", "2"}, {"alice", "2"}}, false},
        {"a phone number above 2^32", {{"33612345678", "1"}}, false},
        {"one above maxNodeIdx", {{"1", "1001"}}, false, -1, 1000},
        {"maxNodeIdx itself", {{"1000", "1"}}, true, -1, 1000},
        {"sparse: one arc reaching 2^21", {{"1", "2097152"}}, false},
        {"below the floor of 2^20", {{"1", "1048575"}}, true},
        {"largest exactly 8 times the arcs", {{"1", "2", 1, true, 199999}, {"1", "1600000"}}, false},
        {"one arc more than an eighth of the largest", {{"1", "2", 1, true, 200000}, {"1", "1600000"}}, true},
        {"a leading zero makes texts, fed as keys even when sparse", {{"007", "3000000"}}, true},
        {"a leading zero above maxNodeIdx", {{"0001001", "1"}}, false, -1, 1000},
        {"a name in a row of weight 0 still rules plain out", {{"1", "2"}, {"bob", "2", 0}}, false},
        {"a sparse identifier in a row of weight 0 is no arc", {{"1", "2"}, {"1", "2097152", 0}}, true},
        {"a sparse identifier in a row of weight NaN is no arc", {{"1", "2"}, {"1", "2097152", kNaN}}, true},
        {"a weight below 0 ends the table before a name", {{"1", "2"}, {"3", "4", -1}, {"alice", "1"}}, true, 1},
        {"a weight that is no number ends the table", {{"1", "2"}, {"3", "4", 0, false}, {"x", "1"}}, true, 1},
        {"an empty cell ends the table before the cell after it", {{"", "alice"}}, true, 0},
        {"a name before an empty cell rules plain out", {{"alice", ""}}, false, 0},
        {"an ending row's sparse identifiers are no arc", {{"1", "2"}, {"1", "2097152", -1}}, true, 1},
        {"blanks around a number", {{" 5", "6 "}, {"\t7", "1"}}, true},
        {"blanks around a sparse number", {{" 1", "2097152 "}}, false},
        {"0 itself is a number, 00 is a text", {{"0", "00"}, {"1", "2097152"}}, true},
        {"19 digits: a number above maxNodeIdx", {{"1000000000000000000", "1"}}, false},
    };
    for (const ScanCase& c : cases) {
        AutoIdsScan scan(c.maxNodeIdx);
        int endsAt = -1;
        for (size_t i = 0; i < c.rows.size() && endsAt < 0 && scan.plainPossible(); ++i)
            for (int r = 0; r < c.rows[i].repeat; ++r)
                if (!scan.row(c.rows[i].a, c.rows[i].b, c.rows[i].weightOk, c.rows[i].w)) {
                    endsAt = int(i);
                    break;
                }
        EXPECT_EQ(scan.plain(), c.plain) << c.name;
        if (scan.plainPossible()) {
            EXPECT_EQ(endsAt, c.endsAt) << c.name;
        }
    }
}

QString writeFile(const QTemporaryDir& dir, const QString& name, const std::string& text)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(text.data(), qint64(text.size()));
    return path;
}

ArcFeedSetup setupFor(const char* a, uint32_t maxNodeIdx = kMax)
{
    ArcFeedSetup setup;
    setup.a = QString::fromLatin1(a);
    setup.b = QStringLiteral("B");
    setup.w = QStringLiteral("Weight");
    setup.maxNodeIdx = maxNodeIdx;
    return setup;
}

// The arc feed's own decision on the table read once through a pipe: true
// for dense numbers, false when it feeds the identifiers' values or the
// table as it stands.
bool feedGoesDense(const std::string& text, char delimiter, const ArcFeedSetup& setup)
{
    int fds[2];
    if (::pipe(fds) != 0 || ::write(fds[1], text.data(), text.size()) != ssize_t(text.size()))
        ADD_FAILURE() << "pipe";
    ::close(fds[1]);
    CsvReader reader(fds[0], QStringLiteral("pipe"), delimiter);
    ArcFeed feed(&reader, nullptr, setup, nullptr);
    while (feed.nextRow()) {
    }
    return feed.dense();
}

struct FileCase {
    const char* name;
    std::string text;
    IdsMode expected;
    const char* a = "A";
    char delimiter = ',';
    uint32_t maxNodeIdx = kMax;
};

TEST(AutoIds, PreScanOfAFileDecidesAsTheFeedDoes)
{
    const std::vector<FileCase> cases = {
        {"small integers", "A,B,Weight\n1,2,1\n2,3,0.5\n3,1,0\n", IdsMode::Plain},
        {"names", "A,B,Weight\n1,2,1\nalice,bob,2\n", IdsMode::Auto},
        {"sparse integers", "A,B,Weight\n1,4000000,1\n4000000,9,2\n", IdsMode::Auto},
        {"above maxNodeIdx", "A,B,Weight\n1,2000,1\n", IdsMode::Auto, "A", ',', 1000},
        {"a malformed line after plain rows", "A,B,Weight\n1,2,1\n3,4\nalice,1,1\n", IdsMode::Plain},
        {"a malformed line after a name", "A,B,Weight\nalice,2,1\n3,4\n", IdsMode::Auto},
        {"a quoted cell with a delimiter", "A,B,Weight\n\"1\",2,1\n\"a,b\",2,1\n", IdsMode::Auto},
        {"no rows", "A,B,Weight\n", IdsMode::Plain},
        {"the operator's own column names", "From,B,Weight\n5,6,1\n", IdsMode::Plain, "From"},
        {"semicolons", "A;B;Weight\n5;6;1\n6;7;2\n", IdsMode::Plain, "A", ';'},
        {"a missing column: fed as it stands", "X,B,Weight\n5,6,1\n", IdsMode::Auto},
        {"weights of every form", "A,B,Weight\n1,2,007\n2,3,1e3\n3,4,0\n4,5, 2\n5,6,0.5\n", IdsMode::Plain},
        {"a sparse row of weight 00 is no arc", "A,B,Weight\n1,2,1\n1,4000000,00\n", IdsMode::Plain},
        {"a sparse row of weight 1e3 is an arc", "A,B,Weight\n1,4000000,1e3\n", IdsMode::Auto},
    };
    QTemporaryDir dir;
    int n = 0;
    for (const FileCase& c : cases) {
        const ArcFeedSetup setup = setupFor(c.a, c.maxNodeIdx);
        const QString path = writeFile(dir, QStringLiteral("t%1.csv").arg(n++), c.text);
        const IdsMode mode = preScanIds(path, c.delimiter, setup, nullptr);
        EXPECT_EQ(int(mode), int(c.expected)) << c.name;
        // Where the pre-scan keeps auto, the feed that reads the table once
        // decides; a plain pre-scan must be what that feed would decide.
        const bool asItStands = std::string(c.name).find("missing") != std::string::npos;
        if (!asItStands) {
            EXPECT_EQ(feedGoesDense(c.text, c.delimiter, setup), mode != IdsMode::Plain) << c.name;
        }
    }
}

TEST(AutoIds, CompressedFileIsPreScannedOtherInputsAreNot)
{
    QTemporaryDir dir;
    const std::string plain = "A,B,Weight\n1,2,1\n2,3,4\n";
    const QString gz = dir.filePath(QStringLiteral("t.csv.gz"));
    gzFile f = gzopen(QFile::encodeName(gz).constData(), "wb");
    gzwrite(f, plain.data(), unsigned(plain.size()));
    gzclose(f);
    EXPECT_EQ(int(preScanIds(gz, ',', setupFor("A"), nullptr)), int(IdsMode::Plain));
    // A FIFO would be read once and its writer waited for: the pre-scan
    // leaves it alone (this call would block if it opened it).
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_EQ(int(preScanIds(fifo, ',', setupFor("A"), nullptr)), int(IdsMode::Auto));
    EXPECT_EQ(int(preScanIds(QStringLiteral("-"), ',', setupFor("A"), nullptr)), int(IdsMode::Auto));
    EXPECT_EQ(int(preScanIds(dir.filePath(QStringLiteral("missing.csv")), ',', setupFor("A"), nullptr)),
              int(IdsMode::Auto));
}

TEST(AutoIds, GeneratedTableIsPlainWhenItsRangeFits)
{
    struct Case {
        const char* name;
        int scale;
        uint32_t maxNodeIdx;
        const char* a;
        IdsMode expected;
    };
    const std::vector<Case> cases = {
        {"range within maxNodeIdx", 10, 4096, "A", IdsMode::Plain},
        {"range one past maxNodeIdx", 10, 4095, "A", IdsMode::Auto},
        {"the operator reads another column", 10, kMax, "From", IdsMode::Auto},
        {"scale 28, its range one past maxNodeIdx", 28, (uint32_t(1) << 30) - 1, "A", IdsMode::Auto},
    };
    for (const Case& c : cases) {
        RmatSpec spec;
        spec.scale = c.scale;
        spec.edgeFactor = 8;
        EXPECT_EQ(int(rmatIds(spec, setupFor(c.a, c.maxNodeIdx))), int(c.expected)) << c.name;
    }
}

}  // namespace
