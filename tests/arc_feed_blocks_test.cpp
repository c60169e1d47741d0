// ArcFeed with --merge on a table read ahead in blocks: the rows it takes a
// block at a time (number identifiers converted ahead) and the rows it
// takes one by one give the same arcs, counts, identifiers, rejected row,
// faults and pin counts as the table read on the calling thread, on tables
// that mix every kind of row; and the digits flag of a converted cell is
// exactly IdentifierMap's number identifier of at most 15 digits.
#include "app/hosting/ArcFeed.h"
#include "app/hosting/PinFeed.h"
#include "app/table/CsvReader.h"
#include "host/GlobalParameters.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include <fcntl.h>

namespace {

// Everything the feed and its pin feed told about one reading of a table.
struct Fed {
    std::vector<std::string> rows;  // each fed row: its cells as the operator reads them
    std::vector<std::string> identifiers;
    int64_t rowsRead = 0, zero = 0, nan = 0, selfLoops = 0, merged = 0, arcs = 0, ids = 0, rejectedLine = 0;
    int64_t pinRows = 0, pinZero = 0, pinNan = 0;
    bool failed = false, dense = false;
    std::string error;
    bool operator==(const Fed&) const = default;
};

std::string cellsOf(const OneRow& row)
{
    std::string text;
    for (int c = 0; c < row.numberOfColumns(); ++c) {
        bool keyOk = false, numberOk = false;
        const uint32_t key = row.colAsKey(c, &keyOk);
        const double number = row.colAsDouble(c, &numberOk);
        char value[64];
        std::snprintf(value, sizeof value, "%d:%u:%d:%a|", int(keyOk), key, int(numberOk), number);
        text += value;
    }
    return text;
}

// blockBytes 0: read on the calling thread.
Fed feedOf(const QString& path, size_t blockBytes, int workers, MergeRule rule)
{
    CsvReader reader(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC), path, ',');
    if (blockBytes)
        reader.readAhead(blockBytes, workers);
    uint64_t serial = 0;
    PinFeed pin(&reader, QStringLiteral("file"), [&reader] { return reader.lineNumber(); }, &serial);
    pin.countWeights(QStringLiteral("Weight"));
    GlobalParameters run;
    run.setRunState(GlobalParameters::Running);
    ArcFeedSetup setup{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("Weight"), 500000000u,
                       IdsMode::Dense, rule};
    ArcFeed feed(&reader, &pin, setup, &run);
    Fed fed;
    while (const OneRow* row = feed.nextRow())
        fed.rows.push_back(cellsOf(*row));
    const ArcFeedCounts& c = feed.counts();
    fed.rowsRead = c.rowsRead, fed.zero = c.zeroWeight, fed.nan = c.nanWeight, fed.selfLoops = c.selfLoops;
    fed.merged = c.merged, fed.arcs = c.arcsFed, fed.ids = c.identifiers, fed.rejectedLine = feed.rejectedLine();
    fed.pinRows = pin.rows(), fed.pinZero = pin.zeroWeights(), fed.pinNan = pin.nanWeights();
    fed.failed = feed.failed(), fed.dense = feed.dense(), fed.error = feed.errorMessage().toStdString();
    for (int64_t i = 0; i < c.identifiers; ++i)
        fed.identifiers.push_back(feed.userIdentifier(uint32_t(i)));
    return fed;
}

}  // namespace

TEST(ArcFeedBlocks, RowsTakenByBlocksEqualTheRowsReadOneByOne)
{
    // Calls between phone numbers, both directions, with weights 0, NaN,
    // exponents, self-loops, blanks around identifiers, identifiers of 16
    // to 20 digits: then one special row in the middle that ends the blocks
    // (a leading zero, a name), is rejected (a negative weight, an empty
    // identifier) or ends the table (a malformed line, a blank line).
    std::mt19937_64 rng(53);
    std::string body;
    for (int i = 0; i < 6000; ++i) {
        const uint64_t a = 33600000000ull + rng() % 700, b = 33600000000ull + rng() % 700;
        std::string w = std::to_string(rng() % 100 + 1);
        const int kind = int(rng() % 40);
        std::string as = std::to_string(a), bs = std::to_string(b);
        if (kind == 0)
            w = "0";
        else if (kind == 1)
            w = "nan";
        else if (kind == 2)
            w = "2.5e-3";
        else if (kind == 3)
            bs = as;
        else if (kind == 4)
            as = " " + as;
        else if (kind == 5)
            bs = std::to_string(18446744073709551000ull + rng() % 600);
        body += (i % 2 ? bs + "," + as : as + "," + bs) + "," + w + "\n";
    }
    const size_t middle = body.find('\n', body.size() / 2) + 1;
    const std::pair<const char*, std::string> specials[] = {
        {"numbers only", ""},
        {"a leading zero", "033600000001,33600000002,4\n"},
        {"a name", "alice,33600000002,4\n"},
        {"a negative weight", "33600000001,33600000002,-4\n"},
        {"an empty identifier", ",33600000002,4\n"},
        {"a malformed line", "33600000001,33600000002\n"},
        {"a blank line", "\n"},
    };
    QTemporaryDir dir;
    for (const auto& [name, special] : specials) {
        SCOPED_TRACE(name);
        const std::string text = "A,B,Weight\n" + body.substr(0, middle) + special + body.substr(middle) + "\n\n";
        const QString path = dir.filePath(QStringLiteral("calls.csv"));
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(text.data(), qint64(text.size()));
        }
        for (const MergeRule rule : {MergeRule::Sum, MergeRule::First}) {
            const Fed want = feedOf(path, 0, 0, rule);
            EXPECT_GT(want.rows.size(), size_t(100));
            for (const auto& [blockBytes, workers] : {std::pair{size_t(256), 3}, std::pair{size_t(4096), 1},
                                                      std::pair{size_t(1) << 20, 4}}) {
                const Fed got = feedOf(path, blockBytes, workers, rule);
                EXPECT_TRUE(got == want) << blockBytes << " " << workers << ": " << got.rows.size() << " rows, "
                                         << got.rowsRead << " read, " << got.error << " / " << want.rows.size()
                                         << " rows, " << want.rowsRead << " read, " << want.error;
            }
        }
    }
}

TEST(ArcFeedBlocks, DigitsAreTheShortNumberIdentifiers)
{
    const char* texts[] = {"0", "7", "10", "007", "00", "123456789012345", "1234567890123456", "4294967296",
                           "999999999999999", " 12", "12 ", "\t5", "+1", "-1", "1e3", "1.0", "", "12a", "x"};
    for (const char* text : texts) {
        const CellValue v = cell::convert(text);
        const IdentifierMap::Cell id = IdentifierMap::classify(text);
        const bool shortNumber = id.number && id.text.size() == std::string_view(text).size() && id.text.size() <= 15;
        EXPECT_EQ(v.digits, shortNumber) << text;
        if (v.digits) {
            EXPECT_EQ(uint64_t(v.number), id.value) << text;
        }
        // The other values stay those of the two conversions.
        uint32_t key = 0;
        double number = 0;
        EXPECT_EQ(v.keyOk, cell::parseKey(text, &key)) << text;
        EXPECT_EQ(v.key, v.keyOk ? key : 0u) << text;
        EXPECT_EQ(v.numberOk, cell::parseDouble(text, &number)) << text;
        if (v.numberOk) {
            EXPECT_EQ(v.number, number) << text;
        }
    }
}
