// PinFeed: the rows pass unchanged, counted; the weight cells are sorted the
// way the arc loader drops rows silently (weight 0, weight NaN), the quick
// scan agreeing with reading every cell as a double.
#include "app/hosting/PinFeed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

TEST(PinFeed, SortsWeightsAsReadingEachCellWould)
{
    const std::vector<std::string> weights = {
        "1", "0", "00", "0.000", ".0", "0.", "-0", "-0.0", "0e0", "0e5", "1e-400", "4.9e-324", "2.5", "0.25", ".5",
        "007", "1e3", "nan", "NaN", "-nan", "inf", "-inf", " 0 ", "\t3\t", "1.5e-10", "1" + std::string(299, '0'),
        "0." + std::string(297, '0') + "1", "0." + std::string(400, '0') + "1", "1.2.3", "x", "", "-2",
    };
    MemoryTable table({"A", "B", "Weight"}, {});
    for (const std::string& w : weights)
        table.addRow({"1", "2", w});
    uint64_t serial = 0;
    int64_t line = 1;
    PinFeed feed(&table, "file 't.csv'", [&line] { return line; }, &serial);
    feed.countWeights("Weight");
    int64_t zero = 0, nan = 0;
    size_t n = 0;
    while (const OneRow* row = feed.nextRow()) {
        ++line;
        ASSERT_LT(n, weights.size());
        EXPECT_EQ(row->textCell(2), weights[n]);  // the cells go on unchanged
        // The oracle: every cell read as the loader reads it.
        double w = 0;
        if (cell::parseDouble(weights[n], &w)) {
            zero += w == 0;
            nan += std::isnan(w);
        }
        ++n;
    }
    EXPECT_EQ(n, weights.size());
    EXPECT_EQ(feed.rows(), int64_t(weights.size()));
    EXPECT_EQ(feed.zeroWeights(), zero);
    EXPECT_EQ(feed.nanWeights(), nan);
    EXPECT_EQ(zero, 12);  // the table holds each kind
    EXPECT_EQ(nan, 3);
    EXPECT_TRUE(feed.ended());
    EXPECT_EQ(feed.lineOfLastRow(), int64_t(weights.size()) + 1);
}

TEST(PinFeed, StampsTheLastReadOfEachPin)
{
    MemoryTable arcs({"A"}, {{"1"}, {"2"}}), communities({"A"}, {{"1"}});
    uint64_t serial = 0;
    PinFeed pin0(&arcs, "a", {}, &serial), pin1(&communities, "c", {}, &serial);
    EXPECT_FALSE(pin0.started());
    EXPECT_EQ(pin0.readTime(), PinFeed::Clock::duration::zero());
    pin0.nextRow();
    pin1.nextRow();
    EXPECT_GT(pin1.lastRead(), pin0.lastRead());
    pin0.nextRow();
    EXPECT_GT(pin0.lastRead(), pin1.lastRead());
    EXPECT_FALSE(pin0.ended());
    EXPECT_EQ(pin0.nextRow(), nullptr);
    EXPECT_TRUE(pin0.ended());
    EXPECT_EQ(pin0.rows(), 2);
    EXPECT_EQ(pin0.lineOfLastRow(), 0);  // no line known
}
