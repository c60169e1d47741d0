// Cells of input rows: what counts as a key and as a double.
#include "host/OneRow.h"
#include "host/RowSource.h"

#include <gtest/gtest.h>

#include <cmath>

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
