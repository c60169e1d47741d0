// --ids auto's decision: the rule on rows as cases (AutoIdsScan), the
// pre-scan of a table file (preScanIds) against the decision the arc feed
// takes when it reads the same table once, the pre-scan on all cores against
// the pre-scan on the calling thread (its oracle) on random tables with
// every ending case at random places, and the inputs that are not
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
#include <random>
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
        {"digits with leading zeros are their number", {{"007", "8"}}, true},
        {"digits with leading zeros are their number, sparse too", {{"007", "0003000000"}}, false},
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
        {"00 is the number 0", {{"0", "00"}, {"1", "5"}}, true},
        {"00 is the number 0 in the sparse rule too", {{"0", "00"}, {"1", "2097152"}}, false},
        {"leading zeros before 2^64 make a text", {{"018446744073709551616", "1"}}, false},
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

// rowOfCells reads the common cells (short decimals) itself; the general
// parses are its oracle: a blank before a node cell sends it through
// IdentifierMap::classify (blanks around a cell are not part of it), and the
// weight is read with cell::parseDouble. Every row of cells from a table of
// texts at the edges (lengths 1 to 19, leading zeros, bytes next to the
// digits, blanks around, values at maxNodeIdx) gives the same answer and the
// same scan.
TEST(AutoIds, RowOfCellsReadsAsTheGeneralParses)
{
    std::vector<std::string> nodes = {"0", "1", "7", "00", "01", "007", "12", "123", "1000", "1001", "1234",
                                      "12345", "123456", "1234567", "12345678", "99999999", "100000000",
                                      "123456789", "2147483647", "2147483648", "4294967296", "123456789012345678",
                                      "999999999999999999", "1000000000000000000", "18446744073709551616", "",
                                      "1a", "a1", "/1", "1:", "12345:78", "1234567/", "1.5", "-1", "+1", "1e3",
                                      "0x10", "alice", " 0", " 00", "0 ", " 12", "12 ",
                                      "\t7", " 1234567", "1234567 "};
    // Bytes next to the digits' range, and above 0x7F.
    for (const char* t : {"\xFA" "1", "1\xFF", "1234\x80" "678", "99\xFA", "\x3A", "\x2F" "5"})
        nodes.emplace_back(t);
    const std::vector<std::string> weights = {"0", "00", "6", "91", "100", "12345678", "123456789",
                                              "9007199254740993", "0.5", "-1", "nan", "inf", "", "x", "1\xFA",
                                              " 6", "6 ", " 12345"};
    for (const uint32_t maxNodeIdx : {uint32_t(1000), kMax})
        for (const std::string& a : nodes)
            for (const std::string& b : nodes)
                for (const std::string& w : weights) {
                    // Each row after a first one that made the scan's state
                    // non-trivial.
                    AutoIdsScan scan(maxNodeIdx), oracle(maxNodeIdx);
                    ASSERT_TRUE(scan.rowOfCells("3", "5", "2"));
                    ASSERT_TRUE(oracle.row(" 3", " 5", true, 2));
                    double value = 0;
                    const bool ok = cell::parseDouble(w, &value);
                    const bool goesOn = scan.rowOfCells(a, b, w);
                    const bool oracleGoesOn = oracle.row(" " + a, " " + b, ok, ok ? value : 0);
                    ASSERT_EQ(goesOn, oracleGoesOn) << a << " " << b << " " << w << " " << maxNodeIdx;
                    ASSERT_TRUE(scan == oracle) << a << " " << b << " " << w << " " << maxNodeIdx;
                }
    // Random digit texts of 1 to 10 bytes, some with a byte next to the
    // digits' range, as each of the three cells.
    std::mt19937 rng(7);
    const char others[] = {'/', ':', ' ', 'a', '\xFA', '\x80'};
    for (int round = 0; round < 20000; ++round) {
        std::string t(1 + rng() % 10, '0');
        for (char& c : t)
            c = rng() % 16 == 0 ? others[rng() % sizeof others] : char('0' + rng() % 10);
        const std::string cells[3][3] = {{t, "2", "1"}, {"2", t, "1"}, {"1", "2", t}};
        for (const auto& row : cells) {
            AutoIdsScan scan(kMax), oracle(kMax);
            double value = 0;
            const bool ok = cell::parseDouble(row[2], &value);
            ASSERT_EQ(scan.rowOfCells(row[0], row[1], row[2]),
                      oracle.row(" " + row[0], " " + row[1], ok, ok ? value : 0))
                << row[0] << " " << row[1] << " " << row[2];
            ASSERT_TRUE(scan == oracle) << row[0] << " " << row[1] << " " << row[2];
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
        {"leading zeros: their numbers", "A,B,Weight\n007,8,1\n8,0009,1\n", IdsMode::Plain},
        {"leading zeros: their numbers, sparse", "A,B,Weight\n0400000000,1,1\n1,2,1\n", IdsMode::Auto},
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

// A random arc table whose decision turns on every row: small identifiers
// (some quoted, with blanks, CRLF line ends), weights of every form, and a
// few rows at random places that end the table, rule plain out, make the
// identifiers texts or sparse, or break the CSV rules; the identifier and
// weight columns among others, in a shuffled order.
std::string randomArcTable(std::mt19937& rng, size_t rows)
{
    static const char* const ids[] = {"1", "2", "17", "300", " 5", "6 ", "\"42\"", "999", "0"};
    static const char* const weights[] = {"1", "2.5", "0", "nan", "1e3", " 7", "\"3\"", "00", "0.0", "12"};
    // Events: a cell for A, B or the weight, or a line of its own.
    static const char* const idEvents[] = {"alice", "\"a,b\"", "1001", "4000000", "007", "", "33612345678",
                                          "99999999999999999999"};
    static const char* const weightEvents[] = {"-1", "x", "", "inf", "1e400", "-0"};
    static const char* const lineEvents[] = {"1,2\n", "1,2,3,4,5,6,7,8\n", "\"1\"x,2,3\n", "\n", "\r\n\n",
                                            "\"open,1\n", "1\"2,3,4\n"};
    const int order = int(rng() % 3);  // where A, B and Weight stand among the columns
    std::vector<int> slot = {0, 1, 2};
    for (int k = 0; k < order; ++k)
        slot.insert(slot.begin() + int(rng() % (slot.size() + 1)), -1 - k);
    auto row = [&](const std::string& a, const std::string& b, const std::string& w) {
        std::string out;
        for (size_t k = 0; k < slot.size(); ++k) {
            out.append(k ? "," : "");
            out.append(slot[k] == 0 ? a : slot[k] == 1 ? b : slot[k] == 2 ? w : std::to_string(rng() % 9));
        }
        return out + (rng() % 4 == 0 ? "\r\n" : "\n");
    };
    std::string text;
    for (size_t k = 0; k < slot.size(); ++k)
        text.append(k ? "," : "")
            .append(slot[k] == 0 ? "A" : slot[k] == 1 ? "B" : slot[k] == 2 ? "Weight" : "c" + std::to_string(k));
    text += "\n";
    const int events = int(rng() % 4);
    std::vector<size_t> at(static_cast<size_t>(events), 0);
    for (size_t& e : at)
        e = rng() % rows;
    for (size_t r = 0; r < rows; ++r) {
        std::string a = ids[rng() % std::size(ids)], b = ids[rng() % std::size(ids)],
                    w = weights[rng() % std::size(weights)];
        for (const size_t e : at) {
            if (e != r)
                continue;
            switch (rng() % 4) {
            case 0: a = idEvents[rng() % std::size(idEvents)]; break;
            case 1: b = idEvents[rng() % std::size(idEvents)]; break;
            case 2: w = weightEvents[rng() % std::size(weightEvents)]; break;
            default: text += lineEvents[rng() % std::size(lineEvents)]; break;
            }
        }
        text += row(a, b, w);
    }
    if (rng() % 4 == 0)
        text += "\n\r\n";  // blank lines at the end
    if (rng() % 5 == 0)
        text.insert(0, "\xEF\xBB\xBF");
    return text;
}

TEST(AutoIds, PreScanOnAllCoresMatchesTheScanOnTheCallingThread)
{
    std::mt19937 rng(77);
    QTemporaryDir dir;
    const PreScanReading serial;
    const PreScanReading blocks[] = {{4, 1}, {5, 3}, {7, 2}, {13, 1}, {31, 3}, {200, 2}, {size_t(1) << 20, 3}};
    for (int table = 0; table < 60; ++table) {
        const std::string text = randomArcTable(rng, 20 + rng() % 120);
        const QString path = writeFile(dir, QStringLiteral("r%1.csv").arg(table), text);
        const ArcFeedSetup setup = setupFor("A", table % 3 == 0 ? 1000 : kMax);
        const std::optional<AutoIdsScan> oracle = preScanTable(path, ',', setup, nullptr, serial);
        ASSERT_TRUE(oracle.has_value()) << text;
        // Every fifth table compressed too: inflated by the reader's thread.
        const QString gz = dir.filePath(QStringLiteral("r%1.csv.gz").arg(table));
        if (table % 5 == 0) {
            gzFile f = gzopen(QFile::encodeName(gz).constData(), "wb");
            gzwrite(f, text.data(), unsigned(text.size()));
            gzclose(f);
        }
        for (const PreScanReading& reading : blocks) {
            const std::optional<AutoIdsScan> scan =
                preScanTable(table % 5 == 0 && reading.workers == 2 ? gz : path, ',', setup, nullptr, reading);
            ASSERT_TRUE(scan.has_value()) << text;
            EXPECT_TRUE(*scan == *oracle) << "blocks of " << reading.blockBytes << " bytes, " << reading.workers
                                          << " workers, table:\n"
                                          << text;
            EXPECT_EQ(int(preScanIds(path, ',', setup, nullptr, reading)), int(oracle->plain() ? IdsMode::Plain
                                                                                              : IdsMode::Auto));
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
