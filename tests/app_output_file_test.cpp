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
#include <memory>

#include <sys/resource.h>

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
