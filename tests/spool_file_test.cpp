// Spool files: rows written and read back bit for bit, safe creation, and
// every failure (existing path, symbolic link, full disk, damaged file)
// reported rather than passed over.
#include "host/HDFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

struct Spooled {
    uint32_t a, b;
    double w;
};

// A three-column spool row over the fields of one record.
struct SpoolRow {
    PinOutMetaData meta;
    OneRow row{&meta};
    Spooled current{};
    SpoolRow()
    {
        row.setNumberOfColumns(3);
        row.setColName(0, "a");
        row.setColName(1, "b");
        row.setColName(2, "w");
        row.setMetaType(0, MetaInfo(MetaInfo::Key, -1));
        row.setMetaType(1, MetaInfo(MetaInfo::Key, -1));
        row.setMetaType(2, MetaInfo(MetaInfo::Double, -1));
        void** v = row.getAllColForWrite();
        v[0] = &current.a;
        v[1] = &current.b;
        v[2] = &current.w;
    }
};

bool writeAll(const QString& path, const std::vector<Spooled>& rows, QString* error = nullptr)
{
    SpoolRow s;
    CItemHDWriter writer;
    bool ok = writer.openHD(path, nullptr, -1, 0);
    for (size_t i = 0; ok && i < rows.size(); ++i) {
        s.current = rows[i];
        ok = writer.writeToHD(&s.row);
    }
    ok = writer.closeHD(0) && ok;
    if (error)
        *error = writer.errorString();
    return ok;
}

uint64_t bits(double d)
{
    uint64_t b = 0;
    std::memcpy(&b, &d, 8);
    return b;
}

double fromBits(uint64_t b)
{
    double d = 0;
    std::memcpy(&d, &b, 8);
    return d;
}

// Reads every row; *failed tells whether the reader reported a fault.
std::vector<Spooled> readAll(const QString& path, bool* failed, QString* error = nullptr)
{
    PinOutMetaData meta;
    CItemHDReader reader(&meta, false);
    std::vector<Spooled> rows;
    *failed = !reader.init(nullptr, path, -1, 1, false, false);
    if (!*failed) {
        while (OneRow* r = reader.readFromHD()) {
            EXPECT_EQ(r->numberOfColumns(), 3);
            bool ok = false;
            Spooled s{r->colAsKey(0, &ok), r->colAsKey(1, &ok), r->colAsDouble(2, &ok)};
            rows.push_back(s);
        }
        EXPECT_EQ(reader.readFromHD(), nullptr);  // stays at the end
        *failed = reader.failed();
    }
    if (error)
        *error = reader.errorString();
    reader.closeHD();
    return rows;
}

class SpoolFile : public testing::Test {
protected:
    QTemporaryDir dir;
    QString path = dir.path() + "/Test_Tmp_1_2.gel_morvelin";
};

TEST_F(SpoolFile, RowsComeBackBitForBitInOrder)
{
    const std::vector<Spooled> rows = {
        {0, 4294967295u, 1.0},
        {7, 8, -0.0},
        {1, 2, std::numeric_limits<double>::infinity()},
        {3, 3, std::numeric_limits<double>::denorm_min()},
        {5, 6, fromBits(0x7ff8000000000abcull)},  // a NaN with a payload
        {9, 10, 0.1},
    };
    ASSERT_TRUE(writeAll(path, rows));

    PinOutMetaData meta;
    CItemHDReader reader(&meta, false);
    ASSERT_TRUE(reader.init(nullptr, path, -1, 1, false, false));
    std::vector<Spooled> back;
    while (OneRow* r = reader.readFromHD()) {
        ASSERT_EQ(r->numberOfColumns(), 3);
        EXPECT_EQ(r->colNames(), (QStringList{"a", "b", "w"}));
        EXPECT_EQ(r->metaType(0).code, MetaInfo::Key);
        EXPECT_EQ(r->metaType(2).code, MetaInfo::Double);
        bool ok = false;
        back.push_back({r->colAsKey(0, &ok), r->colAsKey(1, &ok), r->colAsDouble(2, &ok)});
    }
    EXPECT_FALSE(reader.failed());
    ASSERT_EQ(back.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(back[i].a, rows[i].a);
        EXPECT_EQ(back[i].b, rows[i].b);
        EXPECT_EQ(bits(back[i].w), bits(rows[i].w)) << i;
    }
}

TEST_F(SpoolFile, ManyRowsAcrossBufferBoundaries)
{
    std::vector<Spooled> rows(700001);
    for (uint32_t i = 0; i < rows.size(); ++i)
        rows[i] = {i, i * 2654435761u, double(i) * 0.25};
    ASSERT_TRUE(writeAll(path, rows));
    bool failed = true;
    const std::vector<Spooled> back = readAll(path, &failed);
    EXPECT_FALSE(failed);
    ASSERT_EQ(back.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
        ASSERT_TRUE(back[i].a == rows[i].a && back[i].b == rows[i].b && back[i].w == rows[i].w) << i;
}

// Each row is written by the columns it has when it is written: a row
// whose column type changed, or another row at the same place, takes the
// bytes of its own columns.
TEST_F(SpoolFile, EachRowIsWrittenByItsOwnColumns)
{
    CItemHDWriter writer;
    ASSERT_TRUE(writer.openHD(path, nullptr, -1, 0));
    qint64 header = 0;
    {
        SpoolRow s;
        ASSERT_TRUE(writer.writeToHD(&s.row));  // 4 + 4 + 8 bytes
        s.row.setMetaType(2, MetaInfo(MetaInfo::Key, -1));
        ASSERT_TRUE(writer.writeToHD(&s.row));  // 4 + 4 + 4
        header = 8 + 4 + 3 * (4 + 4 + 1);
    }
    {
        PinOutMetaData meta;
        OneRow two(&meta);
        two.setNumberOfColumns(2);
        two.setMetaType(0, MetaInfo(MetaInfo::Double, -1));
        two.setMetaType(1, MetaInfo(MetaInfo::Double, -1));
        ASSERT_TRUE(writer.writeToHD(&two));  // 8 + 8, no values: zeros
    }
    ASSERT_TRUE(writer.closeHD(0));
    EXPECT_EQ(QFile(path).size(), header + 16 + 12 + 16);
}

TEST_F(SpoolFile, WithoutRowsReadsBackAsNoRows)
{
    ASSERT_TRUE(writeAll(path, {}));
    bool failed = true;
    EXPECT_TRUE(readAll(path, &failed).empty());
    EXPECT_FALSE(failed);
}

TEST_F(SpoolFile, CreatedPrivateAndNeverOverAnExistingPath)
{
    const mode_t old = umask(0);
    ASSERT_TRUE(writeAll(path, {{1, 2, 3}}));
    umask(old);
    struct stat st {};
    ASSERT_EQ(::stat(path.toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    // The same path again: refused, the file left as it was.
    const qint64 size = QFile(path).size();
    QString error;
    EXPECT_FALSE(writeAll(path, {{4, 5, 6}, {7, 8, 9}}, &error));
    EXPECT_EQ(error, "cannot create (File exists)");
    EXPECT_EQ(QFile(path).size(), size);
    // The process's last failed open says why, for the host's hint.
    EXPECT_EQ(CItemHDWriter::lastOpenFailure(), "cannot create (File exists)");

    // A symbolic link, dangling or not, is never followed.
    const QString target = dir.path() + "/target";
    const QString link = dir.path() + "/link";
    ASSERT_TRUE(QFile::link(target, link));
    EXPECT_FALSE(writeAll(link, {{1, 2, 3}}, &error));
    EXPECT_EQ(error, "cannot create (File exists)");
    EXPECT_FALSE(QFile::exists(target));
    ASSERT_TRUE(QFile::remove(link));
    ASSERT_TRUE(QFile::link(path, link));
    bool failed = false;
    readAll(link, &failed, &error);
    EXPECT_TRUE(failed);
    EXPECT_TRUE(error.startsWith("cannot open (")) << error.toStdString();
}

TEST_F(SpoolFile, DamagedFilesAreReportedNotReadShort)
{
    std::vector<Spooled> rows(1000);
    for (uint32_t i = 0; i < rows.size(); ++i)
        rows[i] = {i, i + 1, 1.0};
    ASSERT_TRUE(writeAll(path, rows));
    const qint64 full = QFile(path).size();
    struct Case {
        qint64 cut;
        const char* error;
        size_t rowsBack;
    } cases[] = {
        {full - 1, "ends inside a row", 999},
        {full - 16 * 500 - 3, "ends inside a row", 499},
        {20, "damaged header", 0},
        {5, "not a spool file", 0},
        {0, "not a spool file", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cut);
        QFile::remove(path);
        ASSERT_TRUE(writeAll(path, rows));
        ASSERT_EQ(::truncate(path.toLocal8Bit().constData(), c.cut), 0);
        bool failed = false;
        QString error;
        EXPECT_EQ(readAll(path, &failed, &error).size(), c.rowsBack);
        EXPECT_TRUE(failed);
        EXPECT_EQ(error, c.error);
    }
    QFile text(dir.path() + "/text");
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("a,b,w\n1,2,3\n");
    text.close();
    bool failed = false;
    QString error;
    readAll(text.fileName(), &failed, &error);
    EXPECT_TRUE(failed);
    EXPECT_EQ(error, "not a spool file");
}

// In a child process under a file size limit: writing past it must fail,
// at the write that meets it or at the close, and stay failed.
void writePastLimit(const QString& path, size_t rows, rlim_t limit)
{
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit rl{limit, limit};
    setrlimit(RLIMIT_FSIZE, &rl);
    SpoolRow s;
    CItemHDWriter writer;
    bool ok = writer.openHD(path, nullptr, -1, 0);
    size_t written = 0;
    for (; ok && written < rows; ++written)
        ok = writer.writeToHD(&s.row);
    const bool afterFailure = !ok && !writer.writeToHD(&s.row);
    const bool closed = writer.closeHD(0);
    std::fprintf(stderr, "%s after %zu rows, close %s%s\n", qPrintable(writer.errorString()), written,
                 closed ? "ok" : "failed", !ok && !afterFailure ? ", wrote again" : "");
    std::fflush(stderr);
    // _exit skips the child's destructors: its file and its temporary
    // directory go here.
    QFile::remove(path);
    QDir().rmdir(QFileInfo(path).path());
    _exit(0);
}

TEST_F(SpoolFile, DeathTestWriteFailureIsKept)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(writePastLimit(path, 400000, 1 << 20), testing::ExitedWithCode(0),
                "cannot write \\(File too large\\) after 26[0-9]+ rows, close failed\n");
    EXPECT_EXIT(writePastLimit(path, 1000, 1000), testing::ExitedWithCode(0),
                "cannot write \\(File too large\\) after 1000 rows, close failed\n");
    // The second 2 MiB buffer meets the limit while the third fills: the
    // failure is reported by the row that hands the third over (a header of
    // 39 bytes leaves 131069 rows in the first buffer, 131072 in each other:
    // the 393214th row).
    EXPECT_EXIT(writePastLimit(path, 600000, 3 << 20), testing::ExitedWithCode(0),
                "cannot write \\(File too large\\) after 393214 rows, close failed\n");
}

}  // namespace
