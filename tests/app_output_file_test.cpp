// OutputFile: the target appears whole on commit and never after a write
// fault; the temporary file beside it is gone either way.
#include "app/process/OutputFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <sys/resource.h>

namespace {

QStringList entries(const QTemporaryDir& dir)
{
    return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

}  // namespace

TEST(OutputFile, WrittenTextAppearsOnCommitOnly)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString target = dir.filePath("doc.xml");
    OutputFile file;
    QString error;
    ASSERT_TRUE(file.create(target, &error)) << error.toStdString();
    const std::string text(100000, 'x');
    ASSERT_TRUE(file.write(text.data(), text.size(), &error));
    EXPECT_FALSE(QFile::exists(target));
    ASSERT_TRUE(file.commit(&error));
    QFile back(target);
    ASSERT_TRUE(back.open(QIODevice::ReadOnly));
    EXPECT_EQ(back.readAll().toStdString(), text);
    EXPECT_EQ(entries(dir), QStringList{"doc.xml"});
}

TEST(OutputFile, WriteFaultNamesTheTargetAndLeavesNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString target = dir.filePath("doc.xml");
    QString error;
    {
        OutputFile file;
        ASSERT_TRUE(file.create(target, &error));
        // A file size limit makes the write fail with EFBIG.
        rlimit before{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
        rlimit small = before;
        small.rlim_cur = 4096;
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        const std::string text(10000, 'x');
        const bool written = file.write(text.data(), text.size(), &error);
        ::setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, previous);
        EXPECT_FALSE(written);
        EXPECT_EQ(error, QStringLiteral("ERROR: cannot write '%1': %2.")
                             .arg(target, QString::fromLocal8Bit(std::strerror(EFBIG))));
        EXPECT_EQ(cannotWrite(target, EFBIG), error);
    }
    EXPECT_TRUE(entries(dir).isEmpty());
}
