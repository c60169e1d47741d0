// Output targets: a new or existing regular file is replaced whole and keeps
// its mode and owner; a symbolic link stays a link and its final target gets
// the text; a FIFO or a terminal device is written directly and stays what
// it is; a read-only file, a directory and a loop of links are refused with
// one error line. The same cases through OutputFile, `sna run --out` and
// `sna save --doc`; after each, every entry of the scene keeps its type,
// mode, owner and link text, and no temporary file is left.
#include "app/process/OutputFile.h"
#include "tests/FaultScene.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <tuple>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

using faultscene::Scene;

enum class Reader { None, Fifo, Pty };

// What a case made and what it expects.
struct Arranged {
    QString target;              // the name given as the output
    QString landsAt;             // the regular file that gets the text; empty for a reader
    Reader reader = Reader::None;
    int mode = -1;               // the mode bits landsAt must have, -1: as before
    int err = 0;                 // the errno of the one error line, 0 for success
    QString errorText;           // the error's own text instead of strerror(err)
};

// The text lands in the regular file at (with the mode bits, -1: as before).
Arranged lands(const QString& target, const QString& at, int mode = -1)
{
    Arranged a;
    a.target = target;
    a.landsAt = at;
    a.mode = mode;
    return a;
}
// The reader gets the text.
Arranged reads(const QString& target, Reader reader)
{
    Arranged a;
    a.target = target;
    a.reader = reader;
    return a;
}
// Refused with err (or the text); the file at, if any, keeps its old text.
Arranged refused(const QString& target, int err, const QString& at = QString(), const QString& text = QString())
{
    Arranged a;
    a.target = target;
    a.landsAt = at;
    a.err = err;
    a.errorText = text;
    return a;
}

// The root of a case: out/ and real/ below it; a FIFO reader or a
// pseudo-terminal when the case asks for one.
// What an existing target holds before the write: any text for a table;
// for a document, a document of the same operator (sna save keeps what else
// a document holds and refuses to replace a file that is none).
std::string existingText = "old\n";

class Harness {
public:
    Harness()
    {
        QDir(scene.root.path()).mkdir("real");
        umask_ = ::umask(0);
        ::umask(umask_);
    }
    ~Harness()
    {
        for (int fd : {reader_, slave_})
            if (fd >= 0)
                ::close(fd);
    }

    QString dir(const char* sub) const { return scene.root.filePath(QLatin1String(sub)); }
    QString path(const char* name) const { return scene.root.filePath(QLatin1String(name)); }
    int newFileMode() const { return 0666 & ~int(umask_); }

    void link(const QString& to, const char* name) const
    {
        ::symlink(QFile::encodeName(to).constData(), QFile::encodeName(path(name)).constData());
    }
    void file(const char* name, int mode) const
    {
        faultscene::writeText(path(name), existingText);
        ::chmod(QFile::encodeName(path(name)).constData(), mode_t(mode));
    }
    QString makeFifo(const char* name)
    {
        fifo_ = path(name);
        ::mkfifo(QFile::encodeName(fifo_).constData(), 0600);
        return fifo_;
    }
    // Holds the FIFO's read end open (without waiting for a writer), so
    // that a writer's open does not wait and what it writes stays in the
    // pipe (the texts here are far below its 64 KiB).
    void openFifoReader() { reader_ = ::open(QFile::encodeName(fifo_).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); }
    // A pseudo-terminal in raw mode; returns the device path of its slave.
    QString makePty()
    {
        reader_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (reader_ < 0 || ::grantpt(reader_) != 0 || ::unlockpt(reader_) != 0)
            return QString();
        ptyPath_ = QString::fromLocal8Bit(::ptsname(reader_));
        slave_ = ::open(QFile::encodeName(ptyPath_).constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios raw{};
        ::tcgetattr(slave_, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(slave_, TCSANOW, &raw);
        return ptyPath_;
    }
    // What the FIFO or the terminal holds.
    std::string received()
    {
        std::string text;
        pollfd p{reader_, POLLIN, 0};
        char buffer[65536];
        while (::poll(&p, 1, 200) > 0 && (p.revents & POLLIN)) {
            const ssize_t n = ::read(reader_, buffer, sizeof buffer);
            if (n <= 0)
                break;
            text.append(buffer, size_t(n));
        }
        return text;
    }
    const QString& ptyPath() const { return ptyPath_; }

    // Type, mode, owner and link text of every entry of the scene, by path
    // (and of the pseudo-terminal's device).
    std::map<QString, std::tuple<unsigned, unsigned, unsigned, QString>> snapshot() const
    {
        std::map<QString, std::tuple<unsigned, unsigned, unsigned, QString>> nodes;
        QStringList paths;
        QDirIterator it(scene.root.path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            paths << it.next();
        if (!ptyPath_.isEmpty())
            paths << ptyPath_;
        for (const QString& p : paths) {
            struct stat st;
            if (::lstat(QFile::encodeName(p).constData(), &st) != 0)
                continue;
            nodes[p] = {unsigned(st.st_mode), unsigned(st.st_uid), unsigned(st.st_gid),
                        S_ISLNK(st.st_mode) ? QFileInfo(p).symLinkTarget() : QString()};
        }
        return nodes;
    }

    Scene scene;

private:
    mode_t umask_ = 022;
    QString fifo_;
    int reader_ = -1;  // the FIFO's read end or the terminal's master
    int slave_ = -1;
    QString ptyPath_;
};

struct TargetCase {
    const char* name;
    std::function<Arranged(Harness&)> arrange;
    bool needsRoot = false;
    bool inProcessOnly = false;  // the case needs to act between open and write
};

void PrintTo(const TargetCase& c, std::ostream* os) { *os << c.name; }

const std::vector<TargetCase>& targetCases()
{
    static const std::vector<TargetCase> cases = {
        {"NewFile", [](Harness& h) { return lands(h.path("out/new.csv"), h.path("out/new.csv"), h.newFileMode()); }},
        {"ExistingFile0600", [](Harness& h) { h.file("out/o.csv", 0600); return lands(h.path("out/o.csv"), h.path("out/o.csv")); }},
        {"ExistingFile0640", [](Harness& h) { h.file("out/o.csv", 0640); return lands(h.path("out/o.csv"), h.path("out/o.csv")); }},
        {"ExistingFile0755", [](Harness& h) { h.file("out/o.csv", 0755); return lands(h.path("out/o.csv"), h.path("out/o.csv")); }},
        {"ExistingFileOfAnotherOwner",
         [](Harness& h) {
             h.file("out/o.csv", 0664);
             if (::chown(QFile::encodeName(h.path("out/o.csv")).constData(), 4321, 4322) != 0)
                 return Arranged{};
             return lands(h.path("out/o.csv"), h.path("out/o.csv"));
         },
         true},
        {"LinkToAFile",
         [](Harness& h) {
             h.file("real/r.csv", 0600);
             h.link("../real/r.csv", "out/link.csv");
             return lands(h.path("out/link.csv"), h.path("real/r.csv"));
         }},
        {"ChainOfRelativeLinks",
         [](Harness& h) {
             h.file("real/r.csv", 0640);
             h.link("../real/r.csv", "out/second");
             h.link("second", "out/first");
             return lands(h.path("out/first"), h.path("real/r.csv"));
         }},
        {"AbsoluteLink",
         [](Harness& h) {
             h.file("real/r.csv", 0644);
             h.link(h.path("real/r.csv"), "out/abs");
             return lands(h.path("out/abs"), h.path("real/r.csv"));
         }},
        {"DanglingLink",
         [](Harness& h) {
             h.link("../real/new.csv", "out/link.csv");
             return lands(h.path("out/link.csv"), h.path("real/new.csv"), h.newFileMode());
         }},
        {"FileInALinkedDirectory",
         [](Harness& h) {
             h.file("real/r.csv", 0600);
             h.link("../real", "out/dir");
             return lands(h.path("out/dir/r.csv"), h.path("real/r.csv"));
         }},
        {"Fifo", [](Harness& h) { return reads(h.makeFifo("out/fifo"), Reader::Fifo); }},
        {"LinkToAFifo",
         [](Harness& h) {
             h.makeFifo("real/fifo");
             h.link("../real/fifo", "out/link");
             return reads(h.path("out/link"), Reader::Fifo);
         }},
        {"TerminalDevice", [](Harness& h) { return reads(h.makePty(), Reader::Pty); }},
        {"LinkToATerminalDevice",
         [](Harness& h) {
             const QString pty = h.makePty();
             if (pty.isEmpty())
                 return Arranged{};
             h.link(pty, "out/tty");
             return reads(h.path("out/tty"), Reader::Pty);
         }},
        {"ReadOnlyFile",
         [](Harness& h) {
             h.file("out/o.csv", 0444);
             return refused(h.path("out/o.csv"), EACCES, h.path("out/o.csv"));
         }},
        {"LinkToAReadOnlyFile",
         [](Harness& h) {
             h.file("real/r.csv", 0444);
             h.link("../real/r.csv", "out/link.csv");
             return refused(h.path("out/link.csv"), EACCES, h.path("real/r.csv"));
         }},
        {"LoopOfLinks",
         [](Harness& h) {
             h.link("b", "out/a");
             h.link("a", "out/b");
             return refused(h.path("out/a"), ELOOP);
         }},
        {"Directory",
         [](Harness& h) { return refused(h.dir("real"), EISDIR, QString(), "it is a directory"); }},
        {"LinkToADirectory",
         [](Harness& h) {
             h.link("../real", "out/dir");
             return refused(h.path("out/dir"), EISDIR, QString(), "it is a directory");
         }},
        {"FifoWhoseReaderLeft",
         [](Harness& h) { return refused(h.makeFifo("out/fifo"), EPIPE); }, false,
         true},
    };
    return cases;
}

std::string errorLine(const Arranged& a)
{
    const QString reason = a.errorText.isEmpty() ? QString::fromLocal8Bit(std::strerror(a.err)) : a.errorText;
    return QStringLiteral("ERROR: cannot write '%1': %2.\n").arg(a.target, reason).toStdString();
}

// Arranges the case, runs write(text) and checks what the scene holds.
void checkTarget(const TargetCase& c, const std::function<std::string(Harness&, const Arranged&)>& write,
                 const std::function<std::string()>& expectedText)
{
    if (c.needsRoot && ::geteuid() != 0)
        GTEST_SKIP() << "needs root to give a file another owner";
    Harness h;
    ASSERT_TRUE(h.scene.root.isValid());
    const Arranged a = c.arrange(h);
    if (a.target.isEmpty())
        GTEST_SKIP() << "the case cannot be arranged here (no pseudo-terminal, or no chown)";
    if (a.reader == Reader::Fifo)
        h.openFifoReader();
    const auto before = h.snapshot();
    std::string oldText;
    if (!a.landsAt.isEmpty())
        oldText = faultscene::readAll(a.landsAt);

    const std::string error = write(h, a);

    auto after = h.snapshot();
    if (a.err != 0) {
        EXPECT_EQ(error, errorLine(a));
    } else {
        EXPECT_EQ(error, "");
        const std::string text = expectedText();
        if (a.reader == Reader::None)
            EXPECT_EQ(faultscene::readAll(a.landsAt), text);
        else
            EXPECT_EQ(h.received(), text);
        if (!a.landsAt.isEmpty()) {
            ASSERT_TRUE(after.count(a.landsAt));
            struct stat st;
            ASSERT_EQ(::lstat(QFile::encodeName(a.landsAt).constData(), &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode));
            if (a.mode >= 0) {
                EXPECT_EQ(int(st.st_mode & 07777), a.mode);
            }
            if (!before.count(a.landsAt))
                after.erase(a.landsAt);  // a new file: its mode is checked above
        }
    }
    EXPECT_EQ(after, before) << "an entry changed its type, mode, owner or link, or one came or went";
    if (a.err != 0 && !a.landsAt.isEmpty()) {
        EXPECT_EQ(faultscene::readAll(a.landsAt), oldText);
    }
}

class OutputTargetTest : public testing::TestWithParam<TargetCase> {};

const std::string kText = "line one\nline two, and more\n";

}  // namespace

TEST_P(OutputTargetTest, OutputFileWritesTheTargetAsItsKindAsks)
{
    const TargetCase& c = GetParam();
    checkTarget(
        c,
        [&](Harness&, const Arranged& a) {
            // The FIFO's reader of the in-process case is there for the open
            // and gone before the write: the write fails with EPIPE (SIGPIPE
            // ignored, as sna does).
            const int reader = c.inProcessOnly ? ::open(QFile::encodeName(a.target).constData(),
                                                        O_RDONLY | O_NONBLOCK | O_CLOEXEC)
                                               : -1;
            QString error;
            OutputFile out;
            const bool opened = out.create(a.target, &error);
            if (reader >= 0)
                ::close(reader);
            if (!opened)
                return error.toStdString() + "\n";
            const auto previous = std::signal(SIGPIPE, SIG_IGN);
            const bool ok = out.write(kText.data(), kText.size(), &error) && out.commit(&error);
            std::signal(SIGPIPE, previous);
            return ok ? std::string() : error.toStdString() + "\n";
        },
        [] { return kText; });
}

INSTANTIATE_TEST_SUITE_P(Targets, OutputTargetTest, testing::ValuesIn(targetCases()),
                         [](const testing::TestParamInfo<TargetCase>& info) { return info.param.name; });

namespace {

// sna run and sna save into the case's target; the expected text is what the
// same command writes into a plain new file.
struct CommandCase {
    const char* name;
    QStringList args;        // before the output option
    const char* outputOption;
};

const CommandCase kCommands[] = {
    {"Run", {"run", "SignificanceLevel", "--arcs", apptest::fixture("triangle_tail.csv"), "-q"}, "--out"},
    {"Save", {"save", "NodeAnalysis", "--set", "ncut=7"}, "--doc"},
};

class CommandTargetTest : public testing::TestWithParam<std::tuple<int, TargetCase>> {};

std::vector<TargetCase> commandTargetCases()
{
    std::vector<TargetCase> cases;
    for (const TargetCase& c : targetCases())
        if (!c.inProcessOnly)
            cases.push_back(c);
    return cases;
}

}  // namespace

TEST_P(CommandTargetTest, WritesTheTargetAsItsKindAsks)
{
    const CommandCase& command = kCommands[std::get<0>(GetParam())];
    const TargetCase& c = std::get<1>(GetParam());
    existingText = std::string(command.outputOption) == "--doc"
                       ? "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<MorvelinDocument>\n<ActionItem "
                         "type='NodeAnalysis' name='NodeAnalysis' version='2.08' a='A' b='B' w='Weight' "
                         "ncut='9'/>\n</MorvelinDocument>\n"
                       : "old\n";
    checkTarget(
        c,
        [&](Harness&, const Arranged& a) {
            const apptest::Result r = apptest::run(QStringList(command.args) << command.outputOption << a.target);
            EXPECT_EQ(r.status, a.err == 0 ? 0 : 1) << r.err;
            return r.err;
        },
        [&] {
            QTemporaryDir plain;
            const QString file = plain.filePath("plain");
            const apptest::Result r = apptest::run(QStringList(command.args) << command.outputOption << file);
            EXPECT_EQ(r.status, 0) << r.err;
            return faultscene::readAll(file);
        });
}

INSTANTIATE_TEST_SUITE_P(Targets, CommandTargetTest,
                         testing::Combine(testing::Values(0, 1), testing::ValuesIn(commandTargetCases())),
                         [](const testing::TestParamInfo<std::tuple<int, TargetCase>>& info) {
                             return std::string(kCommands[std::get<0>(info.param)].name) + "_" +
                                    std::get<1>(info.param).name;
                         });
