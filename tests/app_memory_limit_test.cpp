// sna under an address-space limit (ulimit -v in a child shell) and with
// inputs that would never fit: an allocation of the application that fails
// ends as exit status 99 with the allocation stop's line, a row longer than
// 64 MiB and a document larger than 16 MiB are refused before they are read
// whole, and nothing is left in the output or temporary directories. The
// inputs are made here: gzip members of one long line, FIFOs fed by a thread
// of this test, a sparse file.
#include "tests/AppProcess.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <thread>

#include <sys/stat.h>

namespace {

const char* const kOutOfMemory = "SNA: Memory Allocation Error: reduce network size. Aborting...";

// One gzip member holding text.
std::string gzipMember(const std::string& text)
{
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, uLong(text.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = uInt(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// An arc table whose second row is one line of mebibytes MiB and more (no
// line end), as concatenated gzip members: a few KiB on disk.
[[maybe_unused]] QString longLineGzip(const QTemporaryDir& dir, const char* name, int mebibytes)
{
    const QString path = dir.filePath(name);
    std::ofstream f(path.toStdString(), std::ios::binary);
    f << gzipMember("A,B,Weight\n1,2,");
    const std::string mebibyte = gzipMember(std::string(size_t(1) << 20, '1'));
    for (int i = 0; i < mebibytes; ++i)
        f << mebibyte;
    return path;
}

// A FIFO that a thread of this test feeds with head and then the same byte
// without end, until the reader closes it or the test stops it.
class EndlessFifo {
public:
    EndlessFifo(const QString& path, std::string head, char fill) : path_(path)
    {
        ::mkfifo(path.toLocal8Bit().constData(), 0600);
        feeder_ = std::thread([this, head = std::move(head), fill] {
            const int fd = ::open(path_.toLocal8Bit().constData(), O_WRONLY | O_CLOEXEC);
            if (fd >= 0) {
                const std::string block(65536, fill);
                bool open = ::write(fd, head.data(), head.size()) == ssize_t(head.size());
                while (open && !stop_)
                    open = ::write(fd, block.data(), block.size()) > 0;
                ::close(fd);
            }
            done_ = true;
        });
    }
    ~EndlessFifo()
    {
        // The feeder may wait in its open (a reader that never came) or in a
        // write (a full pipe): a reader of ours that opens and closes at once
        // lets the open return and makes the write fail, until the feeder
        // has seen the stop. The end is never held open while we wait, so a
        // feeder's write cannot block on it.
        stop_ = true;
        while (!done_) {
            const int fd = ::open(path_.toLocal8Bit().constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0)
                ::close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        feeder_.join();
        QFile::remove(path_);
    }

private:
    QString path_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> done_{false};
    std::thread feeder_;
};

// A child whose address space a shell limits to kib KiB before it runs sna.
[[maybe_unused]] apptest::ChildSetup limited(long kib)
{
    apptest::ChildSetup setup;
    setup.launcher = {"/bin/sh", "-c", "ulimit -v " + std::to_string(kib) + " && exec \"$0\" \"$@\""};
    return setup;
}

[[maybe_unused]] long statusField(pid_t pid, const char* field)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    long value = 0;
    while (status >> key)
        if (key == field && status >> value)
            return value;
    return -1;
}

// The address space (KiB) of an sna run of SignificanceLevel that has read
// its first arc, the plug-in loaded and the spool open.
[[maybe_unused]] long runningSize()
{
    QTemporaryDir work;
    // Plain identifiers: the first row goes to the operator at once.
    apptest::Child child(QStringList{"run", "SignificanceLevel", "--ids", "plain", "--arcs", "-", "--workdir",
                                     work.path(), "-q"});
    child.write("A,B,Weight\n1,2,1\n");
    for (int i = 0; i < 2000 && QDir(work.path()).entryList(QDir::Files | QDir::Hidden).isEmpty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return statusField(child.pid(), "VmPeak:");
}

}  // namespace

TEST(AppMemoryLimit, FailedAllocationsAndOverlongInputsEndCleanly)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit allows";
#else
    struct sigaction ignore {}, before {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &before);  // the feeders' writes after the reader left

    const long base = runningSize();
    ASSERT_GT(base, 0);
    QTemporaryDir inputs;
    const QString small = inputs.filePath("small.csv");
    {
        std::ofstream f(small.toStdString());
        f << "A,B,Weight\n1,2,1\n2,3,1\n";
    }
    // 40 MiB: the reader's buffer grows from 32 to 64 MiB while the old one
    // is still held; 1 GiB: far more than any limit below.
    const QString line40 = longLineGzip(inputs, "line40.csv.gz", 40);
    const QString line1024 = longLineGzip(inputs, "line1024.csv.gz", 1024);
    const QString sparse = inputs.filePath("sparse.xml");
    {
        QFile f(sparse);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(qint64(1) << 30));  // a hole: no disk used
    }
    const QString arcsFifo = inputs.filePath("arcs.fifo");
    const QString docFifo = inputs.filePath("doc.fifo");
    const auto rowTooLong = [](const QString& path) {
        return QStringLiteral("ERROR: file '%1' line 2: row longer than 64 MiB.").arg(path);
    };
    const auto docTooLarge = [](const QString& path) {
        return QStringLiteral("sna: the document '%1' is larger than 16 MiB").arg(path);
    };

    const long tight = base + (48 << 10), roomy = base + (256 << 10);
    struct Case {
        const char* name;
        long limit;
        QStringList args;
        const QString* fifo;  // fed without end while the case runs
        const char* fifoHead;
        char fifoFill;
        int status;
        QString message;  // the one stderr line ("" none)
    };
    const std::vector<Case> cases = {
        {"a small table fits", tight, {"--arcs", small}, nullptr, "", 0, 0, ""},
        {"a long row cannot be held", tight, {"--arcs", line40}, nullptr, "", 0, 99, kOutOfMemory},
        {"a 1 GiB row is refused", roomy, {"--arcs", line1024}, nullptr, "", 0, 1, rowTooLong(line1024)},
        // The merge's allocations fail on its own threads.
        {"a merge that cannot be held", roomy, {"--arcs", "rmat:16:16", "--merge", "sum"}, nullptr, "", 0, 99,
         kOutOfMemory},
        {"an endless row is refused", roomy, {"--arcs", arcsFifo}, &arcsFifo, "A,B,Weight\n1,2,", '0', 1,
         rowTooLong(arcsFifo)},
        {"a 1 GiB document is refused", roomy, {"--doc", sparse, "--arcs", small}, nullptr, "", 0, 2,
         docTooLarge(sparse)},
        {"an endless document is refused", roomy, {"--doc", docFifo, "--arcs", small}, &docFifo, "<a ", 'a', 2,
         docTooLarge(docFifo)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir tmp, outDir;
        const QString out = outDir.filePath("out.csv");
        {
            QFile f(out);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("precious\n");
        }
        std::unique_ptr<EndlessFifo> feeder;
        if (c.fifo)
            feeder = std::make_unique<EndlessFifo>(*c.fifo, c.fifoHead, c.fifoFill);
        qputenv("TMPDIR", tmp.path().toLocal8Bit());
        apptest::Child child(QStringList({"run", "SignificanceLevel", "--out", out, "-q"}) + c.args, limited(c.limit));
        child.closeInput();
        const apptest::Result r = child.wait();
        qunsetenv("TMPDIR");
        feeder.reset();
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.errLines(), c.message.isEmpty() ? QStringList() : QStringList({c.message}));
        QFile f(out);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        if (c.status == 0)
            EXPECT_EQ(f.readAll().toStdString(), "A,B,Weight,significanceLevel\n1,2,1.0,0.5\n2,1,1.0,0.5\n"
                                                 "2,3,1.0,0.5\n3,2,1.0,0.5\n");
        else
            EXPECT_EQ(f.readAll().toStdString(), "precious\n");
        EXPECT_EQ(QDir(outDir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"out.csv"}));
        EXPECT_TRUE(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    }
    ::sigaction(SIGPIPE, &before, nullptr);
#endif
}
