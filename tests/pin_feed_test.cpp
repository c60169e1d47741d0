// PinFeed: the rows pass unchanged, counted; the weight cells are sorted the
// way the arc loader drops rows silently (weight 0, weight NaN), the quick
// scan and the values converted ahead agreeing with reading every cell as a
// double.
#include "app/hosting/PinFeed.h"
#include "app/table/CsvReader.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <fcntl.h>

// The rows of a table of weights as MemoryTable gives them (text cells) and
// as the table reader reading ahead gives them (cells converted ahead).
TEST(PinFeed, SortsWeightsAsReadingEachCellWould)
{
    const std::vector<std::string> weights = {
        "1", "0", "00", "0.000", ".0", "0.", "-0", "-0.0", "0e0", "0e5", "1e-400", "4.9e-324", "2.5", "0.25", ".5",
        "007", "1e3", "nan", "NaN", "-nan", "inf", "-inf", " 0 ", "\t3\t", "1.5e-10", "1" + std::string(299, '0'),
        "0." + std::string(297, '0') + "1", "0." + std::string(400, '0') + "1", "1.2.3", "x", "", "-2",
    };
    MemoryTable memory({"A", "B", "Weight"}, {});
    std::string csv = "A,B,Weight\n";
    for (const std::string& w : weights) {
        memory.addRow({"1", "2", w});
        csv += "1,2," + w + "\n";
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("w.csv"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(csv.data(), qint64(csv.size()));
    }
    CsvReader ahead(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC), path, ',');
    ahead.readAhead(64, 2);
    struct Source {
        const char* name;
        RowSource* rows;
        bool converted;
    };
    for (const Source& source : {Source{"text cells", &memory, false}, Source{"read ahead", &ahead, true}}) {
        uint64_t serial = 0;
        int64_t line = 1;
        PinFeed feed(source.rows, "file 't.csv'", [&line] { return line; }, &serial);
        feed.countWeights("Weight");
        int64_t zero = 0, nan = 0;
        size_t n = 0;
        while (const OneRow* row = feed.nextRow()) {
            ++line;
            ASSERT_LT(n, weights.size()) << source.name;
            EXPECT_EQ(row->textCell(2), weights[n]) << source.name;  // the cells go on unchanged
            EXPECT_EQ(row->hasConvertedCells(), source.converted) << source.name;
            // The oracle: every cell read as the loader reads it.
            double w = 0;
            if (cell::parseDouble(weights[n], &w)) {
                zero += w == 0;
                nan += std::isnan(w);
            }
            ++n;
        }
        EXPECT_EQ(n, weights.size()) << source.name;
        EXPECT_EQ(feed.rows(), int64_t(weights.size())) << source.name;
        EXPECT_EQ(feed.zeroWeights(), zero) << source.name;
        EXPECT_EQ(feed.nanWeights(), nan) << source.name;
        EXPECT_EQ(zero, 12) << source.name;  // the table holds each kind
        EXPECT_EQ(nan, 3) << source.name;
        EXPECT_TRUE(feed.ended()) << source.name;
        EXPECT_EQ(feed.lineOfLastRow(), int64_t(weights.size()) + 1) << source.name;
    }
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
