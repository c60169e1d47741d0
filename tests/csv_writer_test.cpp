// CsvWriter: doubles in their shortest form read back to the same bits,
// keys in decimal, names quoted when needed, the header once; rows formatted
// by several threads come out exactly as formatted one after the other.
#include "app/table/CsvWriter.h"

#include "host/OneRow.h"

#include <gtest/gtest.h>

#include <omp.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>
#include <zlib.h>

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

// The text of a series of gzip members; "corrupt" when it is none.
std::string gunzip(const std::string& data)
{
    z_stream z{};
    if (inflateInit2(&z, 15 + 16) != Z_OK)
        return "corrupt";
    std::string out;
    char buffer[1 << 16];
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = uInt(data.size());
    int rc = Z_OK;
    while (rc == Z_OK || (rc == Z_STREAM_END && z.avail_in > 0)) {
        if (rc == Z_STREAM_END)
            inflateReset(&z);  // the next member
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        rc = inflate(&z, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - z.avail_out);
    }
    inflateEnd(&z);
    return rc == Z_STREAM_END ? out : "corrupt";
}

// A double drawn to hit every kind of text: specials, subnormals, negative
// zero, short decimals and arbitrary bit patterns (NaNs among them).
double anyDouble(std::mt19937_64& rng)
{
    static const double special[] = {
        std::numeric_limits<double>::quiet_NaN(),      -std::numeric_limits<double>::quiet_NaN(),
        std::numeric_limits<double>::infinity(),       -std::numeric_limits<double>::infinity(),
        0.0,                                           -0.0,
        std::numeric_limits<double>::denorm_min(),     -std::numeric_limits<double>::denorm_min(),
        std::numeric_limits<double>::min() / 3,        std::numeric_limits<double>::max(),
        std::numeric_limits<double>::lowest(),         0.1,
        1.0 / 3.0,                                     1e22,
    };
    const uint64_t pick = rng() % 4;
    if (pick == 0)
        return special[rng() % std::size(special)];
    if (pick == 1)
        return double(int64_t(rng() % 2001) - 1000) / 8;
    const uint64_t bits = rng();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// The line a row should make, formatted cell by cell without the writer.
void appendReferenceLine(std::string& out, uint32_t a, double x, double y, uint32_t b, double z)
{
    char text[64];
    auto cell = [&](double v) {
        if (std::isnan(v)) {
            out += "nan";
            return;
        }
        const std::string shortest(text, std::to_chars(text, text + sizeof text, v).ptr);
        out += shortest;
        if (std::isfinite(v) && shortest.find_first_not_of("-0123456789") == std::string::npos)
            out += ".0";
    };
    out.append(text, std::to_chars(text, text + sizeof text, a).ptr);
    out += ';';
    cell(x);
    out += ';';
    cell(y);
    out += ';';
    out.append(text, std::to_chars(text, text + sizeof text, b).ptr);
    out += ';';
    cell(z);
    out += '\n';
}

// The row layout key;double;double;key;double over the given fields.
void fiveColumns(OneRow& row, uint32_t* a, double* x, double* y, uint32_t* b, double* z)
{
    row.setNumberOfColumns(5);
    const char* names[] = {"a", "x", "y", "b", "z"};
    const int codes[] = {MetaInfo::Key, MetaInfo::Double, MetaInfo::Double, MetaInfo::Key, MetaInfo::Double};
    for (int i = 0; i < 5; ++i) {
        row.setColName(i, names[i]);
        row.setMetaType(i, MetaInfo(codes[i], -1));
    }
    void** values = row.getAllColForWrite();
    values[0] = a;
    values[1] = x;
    values[2] = y;
    values[3] = b;
    values[4] = z;
}

// Restores the OpenMP thread count a test changed.
struct ThreadCount {
    explicit ThreadCount(int n) : saved(omp_get_max_threads()) { omp_set_num_threads(n); }
    ~ThreadCount() { omp_set_num_threads(saved); }
    int saved;
};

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
        // Every finite value reads as a floating-point number.
        if (std::isfinite(v)) {
            ASSERT_NE(text.find_first_of(".e"), std::string::npos) << text;
        }
    }
    // Integral values in fixed notation get ".0"; those whose shortest form
    // has an exponent keep it.
    const std::pair<double, const char*> cases[] = {
        {0.0, "0.0"},        {-0.0, "-0.0"},          {309.0, "309.0"},  {-42.0, "-42.0"},
        {1.0, "1.0"},        {10000.0, "10000.0"},    {1e5, "1e+05"},    {1e22, "1e+22"},
        {0.25, "0.25"},      {1e300, "1e+300"},       {2.5e-7, "2.5e-07"},
        {9007199254740993.0, "9007199254740992.0"},  // 2^53 + 1 rounds to 2^53
        {-std::numeric_limits<double>::max(), "-1.7976931348623157e+308"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(format(value), text) << text;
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

// Many blocks, formatted on one thread or several, a last block formatted in
// parallel or serially, a writer called inside a parallel region (whose
// inner team has one thread), plain or compressed: the file holds exactly
// the reference lines (after decompression).
// The runtime's own count is 2 throughout: the writer's team is its own.
TEST(CsvWriter, BlocksFormattedInParallelMatchSerialText)
{
    constexpr size_t B = CsvWriter::kBlockRows;
    constexpr CsvWriter::Output Plain = CsvWriter::Output::Plain, Gzip = CsvWriter::Output::Gzip;
    struct Case {
        size_t rows;
        int threads;
        bool nested;
        int team;  // lastTeam() after the run
        CsvWriter::Output output;
    };
    const Case cases[] = {
        {2 * B + 1234, 7, false, 7, Plain},                      // last block below the parallel size
        {4 * B + 5, 4, false, 4, Plain},                         // each set of slice buffers used twice
        {B + CsvWriter::kParallelRows + 17, 3, false, 3, Plain}, // last block parallel, uneven slices
        {B + 99, 1, false, 0, Plain},                            // one thread
        {CsvWriter::kParallelRows - 1, 5, false, 0, Plain},      // only a serial block
        {B + CsvWriter::kParallelRows, 6, true, 1, Plain},       // six slices, a team of one
        {2 * B + 1234, 7, false, 7, Gzip},                       // the same, compressed
        {4 * B + 5, 4, false, 4, Gzip},
        {B + CsvWriter::kParallelRows + 17, 3, false, 3, Gzip},
        {B + 99, 1, false, 0, Gzip},
        {CsvWriter::kParallelRows - 1, 5, false, 0, Gzip},
        {B + CsvWriter::kParallelRows, 6, true, 1, Gzip},
    };
    ThreadCount runtime(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rows << " rows, " << c.threads << " threads"
                                        << (c.nested ? ", nested" : "") << (c.output == Gzip ? ", gzip" : ""));
        std::FILE* file = std::tmpfile();
        ASSERT_NE(file, nullptr);
        const int fd = ::fileno(file);
        std::string expected = "a;x;y;b;z\n";
        bool flushed = false;
        int64_t rows = 0, bytes = 0;
        int team = -1;
        auto write = [&] {
            std::mt19937_64 rng(c.rows);
            uint32_t a = 0, b = 0;
            double x = 0, y = 0, z = 0;
            OneRow row;
            fiveColumns(row, &a, &x, &y, &b, &z);
            CsvWriter writer(fd, ';', c.threads, c.output);
            for (size_t r = 0; r < c.rows; ++r) {
                a = uint32_t(rng());
                b = r % 5 == 0 ? 4294967295u : uint32_t(rng() % 1000);
                x = anyDouble(rng);
                y = anyDouble(rng);
                z = anyDouble(rng);
                appendReferenceLine(expected, a, x, y, b, z);
                writer.rowReady(row);
            }
            flushed = writer.flush();
            rows = writer.rowsWritten();
            bytes = writer.bytesWritten();
            team = writer.lastTeam();
        };
        if (c.nested) {
#pragma omp parallel num_threads(2)
            if (omp_get_thread_num() == 0)
                write();
        } else {
            write();
        }
        std::string written(size_t(::lseek(fd, 0, SEEK_END)), '\0');
        const ssize_t n = ::pread(fd, written.data(), written.size(), 0);
        std::fclose(file);
        EXPECT_TRUE(flushed);
        EXPECT_EQ(rows, int64_t(c.rows));
        EXPECT_EQ(bytes, int64_t(written.size()));
        EXPECT_EQ(team, c.team);
        ASSERT_EQ(n, ssize_t(written.size()));
        if (c.output == Gzip) {
            EXPECT_LT(written.size(), expected.size());
            written = gunzip(written);
        }
        ASSERT_EQ(written.size(), expected.size());
        // Compare without printing megabytes on a mismatch.
        const auto diff = std::mismatch(expected.begin(), expected.end(), written.begin());
        EXPECT_TRUE(diff.first == expected.end())
            << "first difference at byte " << (diff.first - expected.begin()) << ": \""
            << expected.substr(size_t(diff.first - expected.begin()), 40) << "\" expected";
    }
}

// A fault while a block is written by several threads: the text after it is
// dropped, the fault kept, and later rows are refused.
TEST(CsvWriter, WriteFaultInParallelBlockIsKept)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    signal(SIGPIPE, SIG_IGN);
    CsvWriter writer(fds[1], ',', 4);
    uint32_t a = 1, b = 2;
    double x = 0.5, y = -1, z = 3;
    OneRow row;
    fiveColumns(row, &a, &x, &y, &b, &z);
    writer.writeHeader(row);
    ASSERT_TRUE(writer.flush());
    const int64_t header = writer.bytesWritten();
    ::close(fds[0]);  // the reader goes away before the rows
    for (size_t r = 0; r < CsvWriter::kBlockRows; ++r)
        writer.rowReady(row);
    // The block is written behind the rows; flush waits for it.
    EXPECT_FALSE(writer.flush());
    EXPECT_TRUE(writer.failed());
    EXPECT_EQ(writer.errorNumber(), EPIPE);
    EXPECT_EQ(writer.bytesWritten(), header);
    writer.rowReady(row);
    EXPECT_EQ(writer.rowsWritten(), int64_t(CsvWriter::kBlockRows));
    EXPECT_FALSE(writer.flush());
    ::close(fds[1]);
}

// An operator's ncpu sets the runtime's thread count for its loops
// (omp_set_num_threads); a writer made afterwards still formats with the
// count the process started with.
TEST(CsvWriter, DefaultTeamIsNotTheRuntimeCountAnOperatorSet)
{
    if (CsvWriter::defaultThreads() < 2)
        GTEST_SKIP() << "one thread at start: every block is formatted serially";
    ThreadCount operatorLoops(1);
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    uint32_t a = 1, b = 2;
    double x = 0.5, y = -1, z = 3;
    OneRow row;
    fiveColumns(row, &a, &x, &y, &b, &z);
    CsvWriter writer(::fileno(file), ',');
    for (size_t r = 0; r < CsvWriter::kBlockRows; ++r)
        writer.rowReady(row);
    EXPECT_TRUE(writer.flush());
    std::fclose(file);
    EXPECT_EQ(omp_get_max_threads(), 1);
    EXPECT_EQ(writer.lastTeam(), CsvWriter::defaultThreads());
}
