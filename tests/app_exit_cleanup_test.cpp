// ExitCleanup: runNow removes what is registered, and only while the path
// still names what was registered: a file renamed into place, a file made
// later under the same name, a forgotten entry and whatever a link in a
// private directory points at all stay. A full table reuses the entries of
// files that are gone.
#include "app/process/ExitCleanup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class Scratch {
public:
    QString path(const char* name) const { return dir.filePath(QLatin1String(name)); }
    QByteArray native(const char* name) const { return QFile::encodeName(path(name)); }
    void file(const char* name) const
    {
        QFile f(path(name));
        if (f.open(QIODevice::WriteOnly))
            f.write("x");
    }
    // Registers the file or directory at name; the ticket.
    int add(const char* name, bool directory = false) const
    {
        const int fd = ::open(native(name).constData(), (directory ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
        const int ticket = directory ? exit_cleanup::addDirectory(native(name).constData(), fd)
                                     : exit_cleanup::addFile(native(name).constData(), fd);
        ::close(fd);
        return ticket;
    }
    QTemporaryDir dir;
};

// Arranges and registers; returns each path with whether it must be there
// after runNow.
struct CleanupCase {
    const char* name;
    std::function<std::vector<std::pair<const char*, bool>>(Scratch&)> arrange;
};

void PrintTo(const CleanupCase& c, std::ostream* os) { *os << c.name; }

class ExitCleanupTest : public testing::TestWithParam<CleanupCase> {};

}  // namespace

TEST_P(ExitCleanupTest, RemovesWhatIsStillTheRegisteredOne)
{
    Scratch s;
    ASSERT_TRUE(s.dir.isValid());
    const auto expected = GetParam().arrange(s);
    exit_cleanup::runNow();
    for (const auto& [name, present] : expected) {
        const QFileInfo info(s.path(name));
        EXPECT_EQ(info.exists() || info.isSymLink(), present) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExitCleanupTest,
    testing::Values(
        CleanupCase{"RegisteredFileGoes",
                    [](Scratch& s) {
                        s.file("t");
                        EXPECT_GE(s.add("t"), 0);
                        return std::vector<std::pair<const char*, bool>>{{"t", false}};
                    }},
        CleanupCase{"FileRenamedIntoPlaceAndANewOneUnderItsNameStay",
                    [](Scratch& s) {
                        s.file("t");
                        s.add("t");
                        ::rename(s.native("t").constData(), s.native("target").constData());
                        s.file("t");
                        return std::vector<std::pair<const char*, bool>>{{"t", true}, {"target", true}};
                    }},
        CleanupCase{"ForgottenFileStays",
                    [](Scratch& s) {
                        s.file("t");
                        exit_cleanup::forget(s.add("t"));
                        return std::vector<std::pair<const char*, bool>>{{"t", true}};
                    }},
        CleanupCase{"RemoveNowTakesOneEntry",
                    [](Scratch& s) {
                        s.file("t");
                        s.file("u");
                        const int t = s.add("t");
                        exit_cleanup::forget(s.add("u"));
                        exit_cleanup::removeNow(t);
                        EXPECT_FALSE(QFileInfo::exists(s.path("t")));
                        exit_cleanup::removeNow(t);  // forgotten already: nothing
                        return std::vector<std::pair<const char*, bool>>{{"u", true}};
                    }},
        CleanupCase{"DirectoryGoesWithItsFilesAndLinksButNotWhatTheyPointAt",
                    [](Scratch& s) {
                        QDir(s.dir.path()).mkdir("d");
                        s.file("d/spool");
                        s.file("outside");
                        ::symlink(s.native("outside").constData(), s.native("d/link").constData());
                        s.add("d", true);
                        return std::vector<std::pair<const char*, bool>>{{"d", false}, {"outside", true}};
                    }},
        CleanupCase{"DirectoryWithASubdirectoryStays",
                    [](Scratch& s) {
                        QDir(s.dir.path()).mkpath("d/sub");
                        s.file("d/spool");
                        s.file("d/sub/kept");
                        s.add("d", true);
                        return std::vector<std::pair<const char*, bool>>{
                            {"d/spool", false}, {"d/sub/kept", true}, {"d", true}};
                    }},
        CleanupCase{"DirectoryReplacedByALinkIsNotFollowed",
                    [](Scratch& s) {
                        QDir(s.dir.path()).mkdir("d");
                        s.add("d", true);
                        ::rename(s.native("d").constData(), s.native("moved").constData());
                        s.file("moved/kept");
                        ::symlink("moved", s.native("d").constData());
                        return std::vector<std::pair<const char*, bool>>{{"d", true}, {"moved/kept", true}};
                    }},
        CleanupCase{"FullTableReusesTheEntriesOfGoneFiles",
                    [](Scratch& s) {
                        // Far more files than the table holds, each gone
                        // before the next comes: every one gets an entry.
                        static const char* names[] = {"f0", "f1", "f2", "f3", "f4", "f5", "f6", "f7", "f8", "f9",
                                                      "fa", "fb", "fc", "fd", "fe", "ff", "fg", "fh", "fi", "fj"};
                        for (const char* n : names) {
                            s.file(n);
                            EXPECT_GE(s.add(n), 0) << n;
                            ::unlink(s.native(n).constData());
                        }
                        s.file("last");
                        EXPECT_GE(s.add("last"), 0);
                        return std::vector<std::pair<const char*, bool>>{{"last", false}};
                    }}),
    [](const testing::TestParamInfo<CleanupCase>& info) { return info.param.name; });
