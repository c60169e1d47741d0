// ArcFeed while every identifier is a number: blocks of rows numbered and
// then kept as arcs, or folded with --merge, in two stages, three blocks in
// flight. Small blocks,
// so that a table goes round the three blocks many times: random and
// power-law call tables against the plain per-pair fold (std::map, in the
// order of first rows, on the identifiers numbered in ascending order), for
// every rule and without one, on stages of 1, 3 and all threads together, with rows taken a
// run at a time and one by one; a name after number-only blocks; a stop in
// the middle of the blocks; many pairs in many shares handed out in the
// order of their first rows, and a feed left in the middle of its pairs.
#include "app/hosting/ArcFeed.h"
#include "app/hosting/PinFeed.h"
#include "app/table/CsvReader.h"
#include "host/GlobalParameters.h"
#include "reference/RmatGenerator.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>

namespace {

struct Call {
    std::string a, b;
    double w;  // 0 and NaN: dropped
    std::string wText = {};  // the weight's cell when not w written out
};

struct FedArc {
    uint32_t a, b;
    double w;
    bool operator==(const FedArc& o) const
    {
        // Bit for bit: a sum out of input order differs in its last bits.
        return a == o.a && b == o.b && std::memcmp(&w, &o.w, sizeof w) == 0;
    }
};

struct Fed {
    std::vector<FedArc> arcs;
    std::vector<std::string> identifiers;  // of the dense numbers 0, 1...
    int64_t selfLoops = 0, merged = 0;
    bool operator==(const Fed&) const = default;
};

bool isNumber(const std::string& text)
{
    return !text.empty() && text.size() <= 20 && (text[0] != '0' || text.size() == 1) &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
           (text.size() < 20 || text <= "18446744073709551615");
}

// The plain fold: identifiers numbered in ascending order (numeric while
// every one is a number, else by their bytes), each pair's rows folded in
// row order under the rule, the pairs in the order of their first rows;
// without a rule, every row an arc as it stands.
Fed plainFold(const std::vector<Call>& calls, std::optional<MergeRule> rule)
{
    std::vector<Call> kept;
    for (const Call& c : calls)
        if (c.w > 0)
            kept.push_back(c);
    bool numeric = true;
    for (const Call& c : kept)
        numeric = numeric && isNumber(c.a) && isNumber(c.b);
    const auto less = [numeric](const std::string& x, const std::string& y) {
        return numeric ? std::stoull(x) < std::stoull(y) : x < y;
    };
    std::vector<std::string> ids;
    for (const Call& c : kept) {
        ids.push_back(c.a);
        ids.push_back(c.b);
    }
    std::sort(ids.begin(), ids.end(), less);
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    const auto dense = [&](const std::string& id) {
        return uint32_t(std::lower_bound(ids.begin(), ids.end(), id, less) - ids.begin());
    };
    Fed fed;
    fed.identifiers = ids;
    std::map<std::pair<uint32_t, uint32_t>, size_t> at;
    for (const Call& c : kept) {
        const uint32_t a = dense(c.a), b = dense(c.b);
        if (!rule) {
            fed.arcs.push_back({a, b, c.w});
            continue;
        }
        if (a == b) {
            ++fed.selfLoops;
            continue;
        }
        const double w = rule == MergeRule::Count ? 1.0 : c.w;
        const auto [it, fresh] = at.try_emplace({std::min(a, b), std::max(a, b)}, fed.arcs.size());
        if (fresh) {
            fed.arcs.push_back({std::min(a, b), std::max(a, b), w});
            continue;
        }
        ++fed.merged;
        double& total = fed.arcs[it->second].w;
        switch (*rule) {
        case MergeRule::Sum:
        case MergeRule::Count: total += w; break;
        case MergeRule::Max: total = std::max(total, w); break;
        case MergeRule::Min: total = std::min(total, w); break;
        case MergeRule::First: break;
        }
    }
    return fed;
}

std::string weightText(double w)
{
    if (std::isnan(w))
        return "nan";
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", w);
    return text;
}

QString writeTable(const QTemporaryDir& dir, const std::vector<Call>& calls)
{
    std::string text = "A,B,Weight\n";
    for (const Call& c : calls)
        text += c.a + "," + c.b + "," + (c.wText.empty() ? weightText(c.w) : c.wText) + "\n";
    const QString path = dir.filePath(QStringLiteral("calls.csv"));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text.data(), qint64(text.size()));
    return path;
}

// The rows of the table: the reader's, or those of `rows` when given (a
// source that passes the reader's rows on).
struct Reading {
    explicit Reading(const QString& path, bool ahead)
        : reader(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC), path, ',')
    {
        if (ahead)
            reader.readAhead(size_t(1) << 14, 2);
    }
    CsvReader reader;
};

ArcFeedSetup setupFor(std::optional<MergeRule> rule, size_t blockRows, int threads)
{
    ArcFeedSetup setup{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("Weight"), 500000000u,
                       IdsMode::Dense, rule};
    setup.blockRows = blockRows;
    setup.blockThreads = threads;
    return setup;
}

Fed feedOf(const QString& path, bool ahead, std::optional<MergeRule> rule, size_t blockRows, int threads)
{
    Reading reading(path, ahead);
    GlobalParameters run;
    run.setRunState(GlobalParameters::Running);
    ArcFeed feed(&reading.reader, nullptr, setupFor(rule, blockRows, threads), &run);
    Fed fed;
    while (const OneRow* row = feed.nextRow()) {
        bool ok[3] = {false, false, false};
        fed.arcs.push_back({row->colAsKey(0, &ok[0]), row->colAsKey(1, &ok[1]), row->colAsDouble(2, &ok[2])});
        EXPECT_TRUE(ok[0] && ok[1] && ok[2]);
    }
    EXPECT_FALSE(feed.failed()) << feed.errorMessage().toStdString();
    const ArcFeedCounts& c = feed.counts();
    EXPECT_EQ(c.arcsFed, int64_t(fed.arcs.size()));
    fed.selfLoops = c.selfLoops;
    fed.merged = c.merged;
    for (int64_t i = 0; i < c.identifiers; ++i)
        fed.identifiers.push_back(feed.userIdentifier(uint32_t(i)));
    return fed;
}

double farApartWeight(std::mt19937_64& rng)
{
    return std::ldexp(double(rng() % 1000 + 1), int(rng() % 80) - 40);
}

// Calls between a few hundred phone numbers (and a few of 16 to 20
// digits, which are not converted ahead), with zero and NaN weights and
// self-loops.
std::vector<Call> randomCalls(size_t rows)
{
    std::mt19937_64 rng(61);
    std::vector<Call> calls;
    for (size_t i = 0; i < rows; ++i) {
        const auto id = [&rng] {
            return rng() % 50 == 0 ? std::to_string(18446744073709550000ull + rng() % 1000)
                                   : std::to_string(33600000000ull + rng() % 300);
        };
        Call c{id(), id(), farApartWeight(rng)};
        const int kind = int(rng() % 100);
        if (kind == 0)
            c.w = 0;
        else if (kind == 1)
            c.w = std::nan("");
        else if (kind == 2)
            c.b = c.a;
        calls.push_back(c);
    }
    return calls;
}

// A power-law graph called three times per arc, in alternating directions.
std::vector<Call> powerLawCalls()
{
    std::mt19937_64 rng(67);
    std::vector<Call> calls;
    const std::vector<reference::Arc> arcs = reference::generateRmat(9, 12, 3);
    for (int round = 0; round < 3; ++round)
        for (const reference::Arc& arc : arcs) {
            const std::string a = std::to_string(33600000000ull + arc.a), b = std::to_string(33600000000ull + arc.b);
            calls.push_back(round % 2 ? Call{b, a, farApartWeight(rng)} : Call{a, b, farApartWeight(rng)});
            if (rng() % 60 == 0)
                calls.push_back({a, a, farApartWeight(rng)});
        }
    return calls;
}

}  // namespace

TEST(ArcFeedStages, BlocksNumberedAndKeptOrFoldedInStagesMatchThePlainFold)
{
    const std::vector<Call> random = randomCalls(30000);
    const std::vector<Call> powerLaw = powerLawCalls();
    ASSERT_GT(powerLaw.size(), size_t(30000));
    std::vector<Call> nameAtEnd = random;
    nameAtEnd.push_back({"alice", random[5].a, 2.5});
    std::vector<Call> nameInMiddle = powerLaw;
    nameInMiddle.insert(nameInMiddle.begin() + std::ptrdiff_t(powerLaw.size() / 2), Call{powerLaw[7].b, "bob", 0.75});
    struct Case {
        const char* name;
        const std::vector<Call>& calls;
    };
    const Case cases[] = {
        {"random", random},
        {"power law", powerLaw},
        {"a name after number-only blocks", nameAtEnd},
        {"a name in the middle", nameInMiddle},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = writeTable(dir, c.calls);
        for (const std::optional<MergeRule> rule : {std::optional<MergeRule>(), std::optional(MergeRule::Sum),
                                                    std::optional(MergeRule::Max), std::optional(MergeRule::Min),
                                                    std::optional(MergeRule::Count), std::optional(MergeRule::First)}) {
            const Fed want = plainFold(c.calls, rule);
            ASSERT_GT(rule ? want.merged : int64_t(want.arcs.size()), int64_t(1000));
            for (const int threads : {1, 3, hash_shares::hostThreads()})
                for (const auto& [blockRows, ahead] : {std::pair{size_t(1000), true}, std::pair{size_t(4097), true},
                                                       std::pair{size_t(777), false}}) {
                    const Fed got = feedOf(path, ahead, rule, blockRows, threads);
                    EXPECT_TRUE(got == want) << "rule " << (rule ? int(*rule) : -1) << ", " << threads << " threads, blocks of "
                                             << blockRows << (ahead ? ", read ahead" : "") << ": "
                                             << got.arcs.size() << " arcs / " << want.arcs.size();
                }
        }
    }
}

namespace {

// Passes a table's rows on, and stops the run once `stopAfter` rows are taken.
// With numbers, rows held as numbers only are passed on too.
class StoppingRows : public RowSource {
public:
    StoppingRows(RowSource* rows, GlobalParameters* run, int64_t stopAfter, bool numbers = false)
        : rows_(rows), run_(run), stopAfter_(stopAfter), numbers_(numbers)
    {
    }
    void wantNumbers(int a, int b, int w) override
    {
        if (numbers_)
            rows_->wantNumbers(a, b, w);
    }
    bool readyNumbers(NumberRun* run) override { return numbers_ && rows_->readyNumbers(run); }
    void stopNumbers() override { rows_->stopNumbers(); }
    OneRow* nextRow() override
    {
        OneRow* row = rows_->nextRow();
        taken(1);
        return row;
    }
    bool readyRows(RowRun* run) override { return rows_->readyRows(run); }
    void takeRows(size_t n) override
    {
        rows_->takeRows(n);
        taken(int64_t(n));
    }
    bool failed() const override { return rows_->failed(); }
    QString errorMessage() const override { return rows_->errorMessage(); }
    const OneRow* layout() const override { return rows_->layout(); }

private:
    void taken(int64_t n)
    {
        taken_ += n;
        if (taken_ >= stopAfter_)
            run_->setRunState(GlobalParameters::Stopped);
    }
    RowSource* rows_;
    GlobalParameters* run_;
    int64_t stopAfter_;
    int64_t taken_ = 0;
    bool numbers_;
};

}  // namespace

TEST(ArcFeedStages, AStopInTheMiddleOfTheBlocksEndsTheFeedWithoutARow)
{
    const std::vector<Call> calls = randomCalls(30000);
    QTemporaryDir dir;
    const QString path = writeTable(dir, calls);
    for (const int threads : {1, 3, hash_shares::hostThreads()})
        for (const bool ahead : {true, false}) {
            Reading reading(path, ahead);
            GlobalParameters run;
            run.setRunState(GlobalParameters::Running);
            StoppingRows rows(&reading.reader, &run, 12000);
            ArcFeed feed(&reading.reader, &rows, setupFor(MergeRule::Sum, 1000, threads), &run);
            EXPECT_EQ(feed.nextRow(), nullptr) << threads << " " << ahead;
            EXPECT_EQ(feed.nextRow(), nullptr);
            EXPECT_FALSE(feed.failed());
            EXPECT_EQ(feed.counts().arcsFed, 0);
            // Read up to the first poll after the stop, not to the end.
            EXPECT_GE(feed.counts().rowsRead, 12000) << threads << " " << ahead;
            EXPECT_LT(feed.counts().rowsRead, 30000) << threads << " " << ahead;
        }
}

TEST(ArcFeedStages, ManyPairsAreFedInTheOrderOfTheirFirstRows)
{
    // Over 80000 pairs, each share's pairs read in turn in the order of
    // their first rows; and a feed left in the middle of its pairs (an
    // operator that fails on an arc) ends at once.
    std::mt19937_64 rng(71);
    std::vector<Call> calls;
    const std::vector<reference::Arc> arcs = reference::generateRmat(11, 16, 2);
    for (int round = 0; round < 2; ++round)
        for (const reference::Arc& arc : arcs) {
            const std::string a = std::to_string(33600000000ull + arc.a), b = std::to_string(33600000000ull + arc.b);
            calls.push_back(round % 2 ? Call{b, a, farApartWeight(rng)} : Call{a, b, farApartWeight(rng)});
        }
    QTemporaryDir dir;
    const QString path = writeTable(dir, calls);
    for (const MergeRule rule : {MergeRule::Sum, MergeRule::First}) {
        const Fed want = plainFold(calls, rule);
        ASSERT_GT(want.arcs.size(), size_t(5) << 14);
        for (const int threads : {1, hash_shares::hostThreads()}) {
            EXPECT_TRUE(feedOf(path, true, rule, 1 << 14, threads) == want) << int(rule) << " " << threads;
            Reading reading(path, true);
            ArcFeed feed(&reading.reader, nullptr, setupFor(rule, 1 << 14, threads), nullptr);
            for (size_t i = 0; i < want.arcs.size() / 2; ++i) {
                const OneRow* row = feed.nextRow();
                ASSERT_NE(row, nullptr);
                bool ok = false;
                ASSERT_EQ(row->colAsKey(0, &ok), want.arcs[i].a) << i;
            }
        }
    }
}

namespace {

// Calls of integer weights, as a table of number rows is mostly written:
// the reader's threads hand their blocks out as numbers only. Weights 0
// (also written "000") are dropped; now and then a stretch of rows that
// go the way of cells: decimal or NaN weights, quoted or 16- to 20-digit
// identifiers, CRLF line ends.
std::vector<Call> integerCalls(size_t rows, uint64_t seed, bool stretches)
{
    std::mt19937_64 rng(seed);
    std::vector<Call> calls;
    bool plain = true;
    for (size_t i = 0; i < rows; ++i) {
        if (stretches && rng() % (plain ? 3000 : 300) == 0)
            plain = !plain;
        Call c{std::to_string(33600000000ull + rng() % 400), std::to_string(33600000000ull + rng() % 400),
               double(rng() % 1000)};
        if (rng() % 80 == 0)
            c.b = c.a;
        if (c.w == 0 && rng() % 2)
            c.wText = "000";
        if (!plain && rng() % 3 == 0) {
            switch (rng() % 5) {
            case 0:
                c.w += 0.5;
                c.wText.clear();
                break;
            case 1:
                c.w = std::nan("");
                c.wText.clear();
                break;
            case 2:
                c.a = std::to_string(18446744073709550000ull + rng() % 100);
                break;
            case 3:
                c.wText = std::to_string(uint64_t(c.w)) + "\r";
                break;
            default:
                c.b = "\"" + c.b + "\"";
                break;
            }
        }
        calls.push_back(c);
    }
    return calls;
}

// The plain fold of calls as the table gives them: quoted cells and CRLF
// line ends read as their contents.
Fed plainFoldOfTable(std::vector<Call> calls, std::optional<MergeRule> rule)
{
    for (Call& c : calls) {
        if (c.b.size() > 1 && c.b.front() == '"')
            c.b = c.b.substr(1, c.b.size() - 2);
    }
    return plainFold(calls, rule);
}

// Everything the feed hands out, the rejected row's cells included, and
// its counts.
struct FedRows {
    std::vector<std::vector<std::string>> rows;
    ArcFeedCounts counts;
    int64_t rejectedLine = 0;
    int64_t pinRows = 0, pinZero = 0, pinNan = 0;
    QString error;
};

std::string cellText(const OneRow& row, int i)
{
    if (row.hasTextCells())
        return "text " + std::string(row.textCell(i));
    bool ok = false;
    if (i < 2) {
        const uint32_t key = row.colAsKey(i, &ok);
        return std::to_string(key) + (ok ? "" : "!");
    }
    const double w = row.colAsDouble(i, &ok);
    uint64_t bits = 0;
    std::memcpy(&bits, &w, sizeof bits);
    return std::to_string(bits) + (ok ? "" : "!");
}

// The feed through a pin's feed that sorts the weights, as the host runs it.
FedRows fedRowsOf(const QString& path, bool ahead, std::optional<MergeRule> rule, size_t blockRows, int threads)
{
    Reading reading(path, ahead);
    uint64_t serial = 0;
    PinFeed pin(&reading.reader, QStringLiteral("calls"), nullptr, &serial);
    pin.countWeights(QStringLiteral("Weight"));
    GlobalParameters run;
    run.setRunState(GlobalParameters::Running);
    ArcFeed feed(&reading.reader, &pin, setupFor(rule, blockRows, threads), &run);
    FedRows fed;
    while (const OneRow* row = feed.nextRow()) {
        std::vector<std::string> cells;
        for (int i = 0; i < 3; ++i)
            cells.push_back(cellText(*row, i));
        fed.rows.push_back(cells);
    }
    fed.counts = feed.counts();
    fed.counts.readSeconds = 0;
    fed.rejectedLine = feed.rejectedLine();
    fed.pinRows = pin.rows();
    fed.pinZero = pin.zeroWeights();
    fed.pinNan = pin.nanWeights();
    fed.error = feed.errorMessage();
    return fed;
}

void expectSameFeed(const FedRows& got, const FedRows& want)
{
    EXPECT_EQ(got.rows, want.rows);
    EXPECT_EQ(got.counts.rowsRead, want.counts.rowsRead);
    EXPECT_EQ(got.counts.zeroWeight, want.counts.zeroWeight);
    EXPECT_EQ(got.counts.nanWeight, want.counts.nanWeight);
    EXPECT_EQ(got.counts.selfLoops, want.counts.selfLoops);
    EXPECT_EQ(got.counts.merged, want.counts.merged);
    EXPECT_EQ(got.counts.arcsFed, want.counts.arcsFed);
    EXPECT_EQ(got.counts.identifiers, want.counts.identifiers);
    EXPECT_EQ(got.counts.dense, want.counts.dense);
    EXPECT_EQ(got.rejectedLine, want.rejectedLine);
    EXPECT_EQ(got.pinRows, want.pinRows);
    EXPECT_EQ(got.pinZero, want.pinZero);
    EXPECT_EQ(got.pinNan, want.pinNan);
    EXPECT_EQ(got.error, want.error);
}

}  // namespace

TEST(ArcFeedStages, RowsTakenAsNumbersMatchThePlainFold)
{
    const std::vector<Call> numbers = integerCalls(40000, 73, false);
    const std::vector<Call> switching = integerCalls(40000, 79, true);
    std::vector<Call> nameInMiddle = numbers;
    nameInMiddle.insert(nameInMiddle.begin() + 25000, Call{"alice", numbers[3].a, 4});
    std::vector<Call> leadingZero = numbers;
    leadingZero.insert(leadingZero.begin() + 17000, Call{"0" + numbers[9].b, numbers[3].a, 6});
    std::vector<Call> powerLaw;
    {
        std::mt19937_64 rng(83);
        for (const reference::Arc& arc : reference::generateRmat(10, 12, 5))
            for (int round = 0; round < 2; ++round) {
                const std::string a = std::to_string(33600000000ull + arc.a);
                const std::string b = std::to_string(33600000000ull + arc.b);
                powerLaw.push_back(round ? Call{b, a, double(rng() % 50)} : Call{a, b, double(rng() % 50)});
            }
    }
    struct Case {
        const char* name;
        const std::vector<Call>& calls;
    };
    const Case cases[] = {
        {"number rows only", numbers},
        {"blocks that switch between numbers and cells", switching},
        {"a name after number blocks", nameInMiddle},
        {"an identifier with a leading zero after number blocks", leadingZero},
        {"power law", powerLaw},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = writeTable(dir, c.calls);
        for (const std::optional<MergeRule> rule : {std::optional<MergeRule>(), std::optional(MergeRule::Sum),
                                                    std::optional(MergeRule::Min), std::optional(MergeRule::Count)}) {
            const Fed want = plainFoldOfTable(c.calls, rule);
            ASSERT_GT(rule ? want.merged : int64_t(want.arcs.size()), int64_t(1000));
            const FedRows serial = fedRowsOf(path, false, rule, 1000, 1);
            for (const int threads : {1, 3, hash_shares::hostThreads()})
                for (const size_t blockRows : {size_t(1000), size_t(4097)}) {
                    SCOPED_TRACE(std::to_string(threads) + " threads, blocks of " + std::to_string(blockRows));
                    const Fed got = feedOf(path, true, rule, blockRows, threads);
                    EXPECT_TRUE(got == want) << "rule " << (rule ? int(*rule) : -1) << ": " << got.arcs.size() << " arcs / "
                                             << want.arcs.size();
                    expectSameFeed(fedRowsOf(path, true, rule, blockRows, threads), serial);
                }
        }
    }
}

TEST(ArcFeedStages, ARejectedRowAmongNumberBlocksIsFedAfterTheArcsBeforeIt)
{
    const std::vector<Call> numbers = integerCalls(30000, 89, false);
    struct Case {
        const char* name;
        size_t at;
        Call bad;
    };
    const Case cases[] = {
        {"a negative weight", 21000, Call{numbers[0].a, numbers[1].b, -3, "-3"}},
        {"a weight that is no number", 9000, Call{numbers[0].a, numbers[1].b, 0, "heavy"}},
        {"an empty identifier", 14000, Call{"", numbers[1].b, 5}},
        {"an empty weight", 26000, Call{numbers[2].a, numbers[1].b, 5, " "}},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Call> calls = numbers;
        calls.insert(calls.begin() + std::ptrdiff_t(c.at), c.bad);
        const QString path = writeTable(dir, calls);
        const Fed before = plainFold(std::vector<Call>(numbers.begin(), numbers.begin() + std::ptrdiff_t(c.at)),
                                     MergeRule::Sum);
        const FedRows serial = fedRowsOf(path, false, MergeRule::Sum, 1000, 1);
        ASSERT_EQ(serial.rows.size(), before.arcs.size() + 1);
        EXPECT_EQ(serial.rejectedLine, int64_t(c.at) + 2);
        EXPECT_EQ(serial.rows.back()[0].rfind("text ", 0), size_t(0));
        for (size_t i = 0; i < before.arcs.size(); ++i) {
            const FedArc& arc = before.arcs[i];
            uint64_t bits = 0;
            std::memcpy(&bits, &arc.w, sizeof bits);
            ASSERT_EQ(serial.rows[i], (std::vector<std::string>{std::to_string(arc.a), std::to_string(arc.b),
                                                                std::to_string(bits)}))
                << i;
        }
        for (const int threads : {1, 3, hash_shares::hostThreads()})
            for (const size_t blockRows : {size_t(1000), size_t(4097)}) {
                SCOPED_TRACE(std::to_string(threads) + " threads, blocks of " + std::to_string(blockRows));
                expectSameFeed(fedRowsOf(path, true, MergeRule::Sum, blockRows, threads), serial);
            }
    }
}

TEST(ArcFeedStages, AStopAmongNumberBlocksEndsTheFeedWithoutARow)
{
    const std::vector<Call> calls = integerCalls(30000, 97, false);
    QTemporaryDir dir;
    const QString path = writeTable(dir, calls);
    for (const int threads : {1, 3, hash_shares::hostThreads()})
        for (const int64_t stopAfter : {int64_t(1), int64_t(1023), int64_t(12000)}) {
            SCOPED_TRACE(std::to_string(threads) + " threads, stop after " + std::to_string(stopAfter));
            Reading reading(path, true);
            GlobalParameters run;
            run.setRunState(GlobalParameters::Running);
            StoppingRows rows(&reading.reader, &run, stopAfter, true);
            ArcFeed feed(&reading.reader, &rows, setupFor(MergeRule::Sum, 1000, threads), &run);
            EXPECT_EQ(feed.nextRow(), nullptr);
            EXPECT_EQ(feed.nextRow(), nullptr);
            EXPECT_FALSE(feed.failed());
            EXPECT_EQ(feed.counts().arcsFed, 0);
            // Read up to the first poll after the stop, which is on a
            // multiple of the poll's rows: not to the end.
            EXPECT_GE(feed.counts().rowsRead, stopAfter);
            EXPECT_LT(feed.counts().rowsRead, 30000);
            EXPECT_EQ(feed.counts().rowsRead % 1024, 0);
        }
}
