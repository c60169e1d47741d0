// OutputFile: the target appears whole on commit and never after a write
// fault; the temporary file beside it is gone either way.
#include "app/process/OutputFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

// A private directory and an output file created for doc.xml in it.
class OutputFileTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(file->create(target, &error)) << error.toStdString();
    }
    QStringList entries() const
    {
        return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    QTemporaryDir dir;
    const QString target = dir.filePath("doc.xml");
    std::unique_ptr<OutputFile> file = std::make_unique<OutputFile>();
    QString error;
};

}  // namespace

TEST_F(OutputFileTest, WrittenTextAppearsOnCommitOnly)
{
    const std::string text(100000, 'x');
    ASSERT_TRUE(file->write(text.data(), text.size(), &error));
    EXPECT_FALSE(QFile::exists(target));
    ASSERT_TRUE(file->commit(&error));
    QFile back(target);
    ASSERT_TRUE(back.open(QIODevice::ReadOnly));
    EXPECT_EQ(back.readAll().toStdString(), text);
    EXPECT_EQ(entries(), QStringList{"doc.xml"});
}

TEST_F(OutputFileTest, WriteFaultNamesTheTargetAndLeavesNothing)
{
    // A file size limit makes the write fail with EFBIG.
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit small = before;
    small.rlim_cur = 4096;
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::string text(10000, 'x');
    const bool written = file->write(text.data(), text.size(), &error);
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(written);
    EXPECT_EQ(error, QStringLiteral("ERROR: cannot write '%1': %2.")
                         .arg(target, QString::fromLocal8Bit(std::strerror(EFBIG))));
    EXPECT_EQ(cannotWrite(target, EFBIG), error);
    file.reset();  // no commit: the temporary file goes
    EXPECT_TRUE(entries().isEmpty());
}

// What a killed run left beside the target (its temporary file, no longer
// locked and not written for a minute) is removed when the next output for
// that target is made; a file another run holds, a fresh one and every
// other name stay.
TEST(OutputFile, RemovesTheTemporaryFilesOfKilledRuns)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString target = dir.filePath("doc.xml");
    const auto make = [&](const char* name, bool old) {
        const QByteArray path = QFile::encodeName(dir.filePath(QString::fromLatin1(name)));
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        EXPECT_GE(fd, 0) << name;
        if (old) {
            timespec times[2] = {{::time(nullptr) - 120, 0}, {::time(nullptr) - 120, 0}};
            EXPECT_EQ(::futimens(fd, times), 0) << name;
        }
        return fd;
    };
    ::close(make(".doc.xml.sna-k1ll3d.tmp", true));
    const int held = make(".doc.xml.sna-h3ld.tmp", true);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    ::close(make(".doc.xml.sna-fr3sh.tmp", false));
    for (const char* other : {".doc.xml.sna-K1LL3D.tmp", ".doc.xml.sna-k1ll3d.tmp~", ".doc.xml.sna-.tmp",
                              ".doc.xm.sna-k1ll3d.tmp", "doc.xml.sna-k1ll3d.tmp"})
        ::close(make(other, true));

    OutputFile first;
    QString error;
    ASSERT_TRUE(first.create(target, &error)) << error.toStdString();
    const QString firstTemporary = first.temporaryPath();
    const auto names = [&] {
        QStringList list = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        list.removeAll(QFileInfo(firstTemporary).fileName());
        list.sort();
        return list;
    };
    QStringList kept = {".doc.xm.sna-k1ll3d.tmp", ".doc.xml.sna-.tmp",      ".doc.xml.sna-K1LL3D.tmp",
                        ".doc.xml.sna-fr3sh.tmp", ".doc.xml.sna-h3ld.tmp",  ".doc.xml.sna-k1ll3d.tmp~",
                        "doc.xml.sna-k1ll3d.tmp"};
    kept.sort();
    EXPECT_EQ(names().join(' ').toStdString(), kept.join(' ').toStdString());
    // A run that still writes keeps its file, however long it has not
    // written: a second output for the same target leaves it.
    {
        const int fd = ::open(QFile::encodeName(firstTemporary).constData(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        timespec times[2] = {{::time(nullptr) - 120, 0}, {::time(nullptr) - 120, 0}};
        EXPECT_EQ(::futimens(fd, times), 0);
        ::close(fd);
    }
    OutputFile second;
    ASSERT_TRUE(second.create(target, &error)) << error.toStdString();
    EXPECT_TRUE(QFile::exists(firstTemporary));
    ASSERT_TRUE(second.write("2", 1, &error));
    ASSERT_TRUE(second.commit(&error)) << error.toStdString();
    ASSERT_TRUE(first.write("1", 1, &error));
    ASSERT_TRUE(first.commit(&error)) << error.toStdString();
    QFile back(target);
    ASSERT_TRUE(back.open(QIODevice::ReadOnly));
    EXPECT_EQ(back.readAll(), QByteArray("1"));
    ::close(held);
}
