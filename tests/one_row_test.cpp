// Cells of input rows: what counts as a key and as a double.
#include "host/OneRow.h"
#include "host/RowSource.h"
#include "reference/CellParse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

TEST(OneRowCells, Keys)
{
    struct Case {
        const char* text;
        bool ok;
        uint32_t value;
    } cases[] = {{"0", true, 0},          {"4294967295", true, 4294967295u}, {" 17\t", true, 17},
                 {"4294967296", false, 0}, {"-1", false, 0},                  {"+5", false, 0},
                 {"1.0", false, 0},        {"", false, 0},                    {"1 2", false, 0},
                 {"0x10", false, 0},       {"   ", false, 0},                  {"007", true, 7},
                 {"00000000000042", true, 42}, {"99999999999", false, 0},   {"42 ", true, 42}};
    for (const Case& c : cases) {
        MemoryTable table({"A"}, {{c.text}});
        OneRow* row = table.nextRow();
        bool ok = !c.ok;
        const uint32_t v = row->colAsKey(0, &ok);
        EXPECT_EQ(ok, c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

TEST(OneRowCells, Doubles)
{
    struct Case {
        const char* text;
        bool ok;
        double value;
    } cases[] = {{"1.5", true, 1.5},     {" 2e3 ", true, 2000},       {"-0.25", true, -0.25},
                 {"inf", true, INFINITY}, {"1e999", true, INFINITY},   {"abc", false, 0},
                 {"1.5x", false, 0},      {"", false, 0},              {"0.1", true, 0.1},
                 {"100", true, 100},      {"007", true, 7},            {"-0", true, -0.0},
                 {"123456789012345", true, 123456789012345.0},
                 {"9007199254740993", true, 9007199254740992.0},  // rounded to even
                 {"12a", false, 0},       {" 64\t", true, 64}};
    for (const Case& c : cases) {
        MemoryTable table({"W"}, {{c.text}});
        bool ok = !c.ok;
        const double v = table.nextRow()->colAsDouble(0, &ok);
        EXPECT_EQ(ok, c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
            EXPECT_EQ(std::signbit(v), std::signbit(c.value)) << c.text;
        }
    }
    MemoryTable table({"W"}, {{"nan"}});
    bool ok = false;
    EXPECT_TRUE(std::isnan(table.nextRow()->colAsDouble(0, &ok)));
    EXPECT_TRUE(ok);
}

// Both conversions of text against the plain ones: the same answer, and
// the same value to the bit when there is one. The text is copied to the
// end of its own buffer, so that a read past it is the sanitizers' to see.
void expectPlainConversions(const std::string& text)
{
    static const double zero = 0.0;
    std::vector<char> buffer(text.begin(), text.end());
    const std::string_view cell(buffer.data(), buffer.size());
    uint32_t key = 12345, plainKey = 12345;
    const bool keyOk = cell::parseKey(cell, &key);
    ASSERT_EQ(keyOk, reference::parseCellKey(text, &plainKey)) << '"' << text << '"';
    if (keyOk) {
        EXPECT_EQ(key, plainKey) << '"' << text << '"';
    }
    // A row's text cell: its own reads give the same.
    OneRow row;
    row.setNumberOfColumns(1);
    row.setTextCells(&cell);
    bool rowOk = !keyOk;
    const uint32_t rowKey = row.colAsKey(0, &rowOk);
    EXPECT_EQ(rowOk, keyOk) << '"' << text << '"';
    EXPECT_EQ(rowKey, keyOk ? key : 0) << '"' << text << '"';
    double number = 0.5, plainNumber = 0.5;
    const bool numberOk = cell::parseDouble(cell, &number);
    ASSERT_EQ(numberOk, reference::parseCellDouble(text, &plainNumber)) << '"' << text << '"';
    rowOk = !numberOk;
    const double rowNumber = row.colAsDouble(0, &rowOk);
    EXPECT_EQ(rowOk, numberOk) << '"' << text << '"';
    if (!std::isnan(rowNumber) || !std::isnan(number)) {
        EXPECT_EQ(std::memcmp(&rowNumber, numberOk ? &number : &zero, sizeof number), 0) << '"' << text << '"';
    }
    // Both at once, as a reader converts a cell ahead; digits marks the
    // plain integers of 1 to 15 digits without a leading zero.
    const CellValue both = cell::convert(cell);
    EXPECT_EQ(both.keyOk, keyOk) << '"' << text << '"';
    EXPECT_EQ(both.key, keyOk ? key : 0) << '"' << text << '"';
    EXPECT_EQ(both.numberOk, numberOk) << '"' << text << '"';
    if (!std::isnan(both.number) || !std::isnan(number)) {
        EXPECT_EQ(std::memcmp(&both.number, numberOk ? &number : &zero, sizeof number), 0) << '"' << text << '"';
    }
    const bool digits = !text.empty() && text.size() <= 15 && (text[0] != '0' || text.size() == 1) &&
                        text.find_first_not_of("0123456789") == std::string::npos;
    EXPECT_EQ(both.digits, digits) << '"' << text << '"';
    if (numberOk) {
        uint64_t bits, plainBits;
        std::memcpy(&bits, &number, sizeof bits);
        std::memcpy(&plainBits, &plainNumber, sizeof plainBits);
        if (!std::isnan(plainNumber)) {
            EXPECT_EQ(bits, plainBits) << '"' << text << '"';
        } else {
            EXPECT_TRUE(std::isnan(number)) << '"' << text << '"';
        }
    }
}

// Every combination of a blank or not before, a sign or not, a body and a
// blank or not after: the short all-digit cells with their word check and
// the others through the general conversions.
TEST(OneRowCells, ConversionsMatchPlainOnEdgeTexts)
{
    const char* before[] = {"", " ", "\t", "  "};
    const char* signs[] = {"", "-", "+"};
    const char* bodies[] = {"", "0", "00", "7", "07", "10", "99", "100", "999", "1000", "0000", "12345",
                            "999999", "1234567", "9999999", "01234567", "12345678", "99999999", "00000000",
                            "123456789", "100000000", "4294967295", "4294967296", "4294967294", "0004294967295",
                            "9999999999", "999999999999999", "123456789012345", "1000000000000000",
                            "9007199254740992", "9007199254740993", "12345678901234567890", "1.5", "1e3",
                            "1e999", "1e-999", "0.1", "12a4", "a", "1 2", "1/2", "1:2", "nan", "inf", "0x10",
                            ".", "5.", "1,5", "\x80", "12\xff"};
    const char* after[] = {"", " ", "\t", "x"};
    for (const char* b : before)
        for (const char* s : signs)
            for (const char* body : bodies)
                for (const char* a : after)
                    expectPlainConversions(std::string(b) + s + body + a);
    // Every byte in each place of a short cell: the word check sees each
    // byte that is not a digit, the neighbours of '0' and '9' among them.
    for (int c = 1; c < 256; ++c)
        for (size_t length = 1; length <= 9; ++length)
            for (size_t at = 0; at < length; ++at) {
                std::string text(length, '5');
                text[at] = char(c);
                expectPlainConversions(text);
            }
}

TEST(OneRowCells, ConversionsMatchPlainOnRandomDigits)
{
    std::mt19937_64 random(20261224);
    for (int i = 0; i < 200000; ++i) {
        const size_t length = random() % 20;
        std::string text(length, '0');
        for (char& c : text)
            c = char('0' + random() % 10);
        if (length > 0 && random() % 8 == 0)
            text[random() % length] = char(random() % 256);
        expectPlainConversions(text);
    }
}

TEST(OneRowCells, TypedValuesAndColumnLookup)
{
    uint32_t key = 4000000000u;
    double value = 0.125;
    OneRow row;
    row.setNumberOfColumns(2);
    row.setColName(0, "k");
    row.setColName(1, "v");
    row.setMetaType(0, MetaInfo(75, -1));
    row.setMetaType(1, MetaInfo(70, -1));
    row.getAllColForWrite()[0] = &key;
    row.getAllColForWrite()[1] = &value;
    bool ok = false;
    EXPECT_EQ(row.colAsKey(0, &ok), 4000000000u);
    EXPECT_TRUE(ok);
    EXPECT_EQ(row.colAsDouble(1, &ok), 0.125);
    EXPECT_EQ(row.col(0), "4000000000");
    EXPECT_EQ(row.getIndexOfColumn("v"), 1);
    EXPECT_EQ(row.getIndexOfColumn("missing"), -1);
}

}  // namespace
