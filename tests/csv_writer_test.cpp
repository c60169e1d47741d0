// CsvWriter: doubles in their shortest form read back to the same bits,
// keys in decimal, names quoted when needed, the header once.
#include "app/CsvWriter.h"

#include "host/OneRow.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include <unistd.h>

namespace {

std::string format(double v)
{
    char text[40];
    return std::string(text, CsvWriter::formatDouble(text, v));
}

// Everything written to a pipe by the writer.
std::string drain(int fd)
{
    std::string out;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        out.append(buffer, size_t(n));
    return out;
}

}  // namespace

TEST(CsvWriter, DoublesRoundTripToTheBit)
{
    std::mt19937_64 rng(11);
    for (int i = 0; i < 200000; ++i) {
        uint64_t bits = rng();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        if (std::isnan(v))
            continue;
        const std::string text = format(v);
        double back = 0;
        auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), back);
        ASSERT_TRUE(ec == std::errc() && p == text.data() + text.size()) << text;
        ASSERT_EQ(std::memcmp(&back, &v, sizeof v), 0) << text;
    }
    EXPECT_EQ(format(0.0), "0");
    EXPECT_EQ(format(0.25), "0.25");
    EXPECT_EQ(format(1e300), "1e+300");
    EXPECT_EQ(format(std::numeric_limits<double>::quiet_NaN()), "nan");
    EXPECT_EQ(format(-std::numeric_limits<double>::quiet_NaN()), "nan");
    EXPECT_EQ(format(std::numeric_limits<double>::infinity()), "inf");
    EXPECT_EQ(format(-std::numeric_limits<double>::infinity()), "-inf");
}

TEST(CsvWriter, RowsHeaderAndQuoting)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    {
        CsvWriter writer(fds[1], ',');
        OneRow row;
        row.setNumberOfColumns(3);
        row.setColName(0, "id");
        row.setColName(1, "say \"hi\", twice");
        row.setColName(2, "line\nbreak");
        row.setMetaType(0, MetaInfo(MetaInfo::Key, -1));
        row.setMetaType(1, MetaInfo(MetaInfo::Double, -1));
        row.setMetaType(2, MetaInfo(MetaInfo::Double, -1));
        uint32_t key = 4294967295u;
        double x = 0.1, y = -2.5;
        void** values = row.getAllColForWrite();
        values[0] = &key;
        values[1] = &x;
        values[2] = &y;
        writer.rowReady(row);
        key = 0;
        x = 1.0 / 3.0;
        writer.rowReady(row);
        writer.writeHeader(row);  // already written: nothing more
        EXPECT_TRUE(writer.flush());
        EXPECT_EQ(writer.rowsWritten(), 2);
        ::close(fds[1]);
    }
    EXPECT_EQ(drain(fds[0]), "id,\"say \"\"hi\"\", twice\",\"line\nbreak\"\n"
                             "4294967295,0.1,-2.5\n"
                             "0,0.3333333333333333,-2.5\n");
    ::close(fds[0]);
}

TEST(CsvWriter, WriteFaultIsKept)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);  // nobody reads: EPIPE (SIGPIPE ignored below)
    signal(SIGPIPE, SIG_IGN);
    CsvWriter writer(fds[1], ',');
    OneRow row;
    row.setNumberOfColumns(1);
    row.setColName(0, "x");
    writer.writeHeader(row);
    EXPECT_FALSE(writer.flush());
    EXPECT_TRUE(writer.failed());
    EXPECT_EQ(writer.errorNumber(), EPIPE);
    ::close(fds[1]);
}
