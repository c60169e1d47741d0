// IdentifierMap: which cells are numbers, first-seen indices, the dense
// numbering in numeric or byte order (held against std::map as the oracle),
// the switch to text identifiers, look-up and the written cells.
#include "app/table/IdentifierMap.h"
#include "host/OneRow.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// Adds the identifiers, finishes, and gives each one's dense number in the
// order added.
std::vector<uint32_t> numberAll(IdentifierMap& map, const std::vector<std::string>& ids)
{
    std::vector<uint32_t> seen;
    for (const std::string& id : ids)
        seen.push_back(map.add(IdentifierMap::classify(id)));
    map.finish();
    std::vector<uint32_t> dense;
    for (uint32_t s : seen)
        dense.push_back(map.dense(s));
    return dense;
}

std::string written(const IdentifierMap& map, uint32_t dense, char delimiter = ',')
{
    std::string out(map.cellRoom(), '\0');
    out.resize(size_t(map.write(out.data(), dense, delimiter) - out.data()));
    return out;
}

}  // namespace

TEST(IdentifierMap, ClassifiesCells)
{
    struct Case {
        const char* cell;
        const char* text;
        bool number;
        uint64_t value;
    };
    const Case cases[] = {
        {"0", "0", true, 0},
        {" 33612345678\t", "33612345678", true, 33612345678ull},
        {"18446744073709551615", "18446744073709551615", true, UINT64_MAX},
        {"18446744073709551616", "18446744073709551616", false, 0},  // above 64 bits
        {"007", "007", false, 0},                                    // leading zero: text
        {"+33612345678", "+33612345678", false, 0},
        {"-5", "-5", false, 0},
        {"1e3", "1e3", false, 0},
        {"alice smith", "alice smith", false, 0},
        {"  ", "", false, 0},
    };
    const auto expectCell = [](const Case& c, const IdentifierMap::Cell& read) {
        EXPECT_EQ(read.text, c.text) << c.cell;
        EXPECT_EQ(read.number, c.number) << c.cell;
        if (c.number) {
            EXPECT_EQ(read.value, c.value) << c.cell;
        }
        EXPECT_EQ(IdentifierMap::valid(read), *c.text != '\0') << c.cell;
    };
    for (const Case& c : cases)
        expectCell(c, IdentifierMap::classify(c.cell));
    EXPECT_FALSE(IdentifierMap::valid(IdentifierMap::classify(std::string(IdentifierMap::kMaxLength + 1, 'x'))));
    EXPECT_TRUE(IdentifierMap::valid(IdentifierMap::classify(std::string(IdentifierMap::kMaxLength, 'x'))));

    // As --ids auto reads a cell: digits with leading zeros are their number
    // (the key the operator reads), the text kept; anything else as above.
    const Case digitCases[] = {
        {"007", "007", true, 7},
        {" 00 ", "00", true, 0},
        {"0", "0", true, 0},
        {"0412345678", "0412345678", true, 412345678},
        {"000000000000000000000000000000042", "000000000000000000000000000000042", true, 42},
        {"018446744073709551615", "018446744073709551615", true, UINT64_MAX},
        {"018446744073709551616", "018446744073709551616", false, 0},  // above 64 bits
        {"0x10", "0x10", false, 0},
        {"0 7", "0 7", false, 0},
        {"007a", "007a", false, 0},
        {"-007", "-007", false, 0},
        {"33612345678", "33612345678", true, 33612345678ull},
    };
    for (const Case& c : digitCases) {
        const IdentifierMap::Cell read = IdentifierMap::classifyDigits(c.cell);
        expectCell(c, read);
        // Every key the operator reads is such a number, of the same value.
        uint32_t key = 0;
        if (cell::parseKey(c.cell, &key)) {
            EXPECT_TRUE(read.number && read.value == key) << c.cell;
        }
    }
}

TEST(IdentifierMap, NumbersInNumericOrderWhileEveryIdentifierIsANumber)
{
    IdentifierMap map;
    const std::vector<uint32_t> dense =
        numberAll(map, {"900", "5", "18446744073709551615", "5", "33612345678", "17", "900"});
    EXPECT_TRUE(map.numeric());
    EXPECT_EQ(map.size(), 5u);
    EXPECT_EQ(map.largestValue(), UINT64_MAX);
    EXPECT_EQ(dense, (std::vector<uint32_t>{2, 0, 4, 0, 3, 1, 2}));
    EXPECT_EQ(map.text(3), "33612345678");
    EXPECT_EQ(written(map, 4), "18446744073709551615");
    EXPECT_EQ(map.find(" 17 "), 1);
    EXPECT_EQ(map.find("18"), -1);
    EXPECT_EQ(map.find("017"), -1);
    EXPECT_EQ(map.find("bob"), -1);
}

TEST(IdentifierMap, OneTextIdentifierOrdersAllByBytes)
{
    // "10" < "9" < "Bob" < "alice" < "b\xc3\xa9" in byte order; the numbers
    // seen before the first text become texts with their first-seen
    // indices kept.
    IdentifierMap map;
    const std::vector<uint32_t> dense = numberAll(map, {"9", "10", "alice", "b\xc3\xa9", "Bob", "9"});
    EXPECT_FALSE(map.numeric());
    EXPECT_EQ(dense, (std::vector<uint32_t>{1, 0, 3, 4, 2, 1}));
    EXPECT_EQ(map.text(0), "10");
    EXPECT_EQ(map.text(4), "b\xc3\xa9");
    EXPECT_EQ(map.find("alice"), 3);
    EXPECT_EQ(map.find(" 9"), 1);
    EXPECT_EQ(map.find("Alice"), -1);
}

TEST(IdentifierMap, WrittenCellsAreQuotedWhenTheyNeedIt)
{
    IdentifierMap map;
    numberAll(map, {"plain", "a,b", "say \"hi\"", "two\nlines", "tab\there"});
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"a,b", "\"a,b\""},
        {"plain", "plain"},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"tab\there", "tab\there"},
        {"two\nlines", "\"two\nlines\""},
    };
    for (const auto& [id, cell] : expected) {
        const int64_t d = map.find(id);
        ASSERT_GE(d, 0) << id;
        EXPECT_EQ(written(map, uint32_t(d)), cell) << id;
    }
    EXPECT_EQ(written(map, uint32_t(map.find("tab\there")), '\t'), "\"tab\there\"");
    EXPECT_EQ(written(map, uint32_t(map.find("a,b")), '\t'), "a,b");
}

TEST(IdentifierMap, ManyIdentifiersMatchTheOrderedMap)
{
    // Random numbers, then (second round) the same mixed with texts: the
    // dense numbers are the ranks in a std::map of the same keys, through
    // several growths of the index.
    for (const bool withTexts : {false, true}) {
        SCOPED_TRACE(withTexts ? "texts" : "numbers");
        std::mt19937_64 rng(11);
        std::vector<std::string> ids;
        for (int i = 0; i < 60000; ++i) {
            const uint64_t v = rng() % 40000 * 1000003ull;
            std::string id = std::to_string(v);
            if (withTexts && i % 7 == 3)
                id.insert(id.begin(), 'n');
            ids.push_back(id);
        }
        std::map<std::string, uint32_t> oracle;  // byte order of texts
        std::map<uint64_t, uint32_t> numbers;
        for (const std::string& id : ids) {
            oracle[id] = 0;
            if (!withTexts)
                numbers[std::stoull(id)] = 0;
        }
        uint32_t next = 0;
        if (withTexts)
            for (auto& [id, rank] : oracle)
                rank = next++;
        else
            for (auto& [v, rank] : numbers)
                rank = next++;

        IdentifierMap map;
        const std::vector<uint32_t> dense = numberAll(map, ids);
        ASSERT_EQ(map.size(), oracle.size());
        for (size_t i = 0; i < ids.size(); ++i) {
            const uint32_t want = withTexts ? oracle[ids[i]] : numbers[std::stoull(ids[i])];
            ASSERT_EQ(dense[i], want) << ids[i];
            ASSERT_EQ(map.text(dense[i]), ids[i]);
        }
        map.releaseFirstSeen();
        EXPECT_EQ(map.find(ids[1234]), int64_t(dense[1234]));
    }
}

TEST(IdentifierMap, NumberedBlockByBlockAsTheOrderedMap)
{
    // Blocks of values (repeats within and across blocks, both ends of 64
    // bits): one provisional number per distinct value, dense numbers the
    // ranks in a std::map; leaving the blocks for the first-seen numbering
    // keeps every identifier, as one table of the provisional numbers.
    std::mt19937_64 rng(29);
    std::vector<std::vector<uint64_t>> blocks(5);
    std::map<uint64_t, uint32_t> oracle;
    for (size_t b = 0; b < blocks.size(); ++b) {
        const size_t count = b == 2 ? 7 : b == 4 ? 0 : 150000;
        for (size_t i = 0; i < count; ++i) {
            const uint64_t v = i % 5 == 0   ? rng()
                               : i % 11 == 0 ? ~uint64_t(0) - i % 3
                               : i % 13 == 0 ? i % 2
                                             : rng() % 40000 + 33600000000ull;
            blocks[b].push_back(v);
            oracle[v] = 0;
        }
    }
    uint32_t next = 0;
    for (auto& [v, rank] : oracle)
        rank = next++;
    for (const auto& [leave, threads] : {std::pair{false, 1}, std::pair{true, 1}, std::pair{false, 3},
                                         std::pair{true, 3}, std::pair{false, hash_shares::hostThreads()}}) {
        SCOPED_TRACE(testing::Message() << leave << " " << threads);
        WorkTeam team(threads);
        IdentifierMap map;
        std::map<uint64_t, uint64_t> numberOf;
        std::map<uint64_t, uint64_t> valueOf;
        for (std::vector<uint64_t> block : blocks) {
            const std::vector<uint64_t> values = block;
            map.numberBlock(block.data(), block.size(), team);
            for (size_t i = 0; i < block.size(); ++i) {
                ASSERT_LT(block[i], uint64_t(1) << 32);
                const auto [it, fresh] = numberOf.try_emplace(values[i], block[i]);
                ASSERT_EQ(it->second, block[i]) << values[i];  // the same number every time
                if (fresh) {
                    ASSERT_TRUE(valueOf.try_emplace(block[i], values[i]).second);  // distinct values, distinct numbers
                }
            }
        }
        ASSERT_EQ(map.size(), oracle.size());
        EXPECT_EQ(map.largestValue(), oracle.rbegin()->first);
        std::vector<uint32_t> firstSeen;
        if (leave) {
            firstSeen = map.leaveBlocks();
            ASSERT_FALSE(map.numberingBlocks());
        }
        map.finish(&team);
        ASSERT_EQ(map.size(), oracle.size());
        for (const auto& [v, number] : numberOf) {
            const uint32_t dense = map.dense(leave ? firstSeen[number] : uint32_t(number));
            ASSERT_EQ(dense, oracle[v]) << v;
            ASSERT_EQ(map.number(dense), v);
        }
    }
}
