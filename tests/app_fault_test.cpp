// Faults end sna cleanly. A file size limit, a full disk and a read-only
// directory under the output, the spool or the private directory end the
// run with exit status 1 and the writer's message; every catchable fatal
// signal, at several points of a run, ends it with 130 (the stop signals) or
// by that signal. Either way the old output is intact and nothing is left
// in the working, temporary, spool or output directory. exit() (the
// allocation stop) removes a run's spool; after SIGKILL the next run
// removes the private directory left behind, and nothing that is not
// provably such a directory.
#include "app/hosting/HostRun.h"
#include "app/process/ExitCleanup.h"
#include "app/process/WorkDir.h"
#include "graph/AllocationStop.h"
#include "host/ActionItem.h"
#include "host/GlobalParameters.h"
#include "host/HDFile.h"
#include "host/OneRow.h"
#include "host/PinOutMetaData.h"
#include "tests/FaultScene.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

using faultscene::Scene;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;  // the sanitizer reports SIGSEGV, SIGBUS and SIGFPE itself
#else
constexpr bool kSanitized = false;
#endif

// Waits until done() holds, up to the time-out; false on the time-out.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeOut = std::chrono::seconds(20))
{
    for (int i = 0; i < timeOut.count() / 10; ++i) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

QStringList filesUnder(const QString& dir)
{
    QStringList files;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

QStringList privateDirectories(const QString& tmp)
{
    return QDir(tmp).entryList({QStringLiteral("sna-*")}, QDir::Dirs | QDir::Hidden);
}

// True once the process has ended (a zombie waiting for its parent).
bool hasEnded(pid_t pid)
{
    const std::string stat = faultscene::readAll(QStringLiteral("/proc/%1/stat").arg(pid));
    const size_t close = stat.rfind(')');
    return close == std::string::npos || (close + 2 < stat.size() && stat[close + 2] == 'Z');
}

std::string cannotWrite(const QString& target, int err)
{
    return "ERROR: cannot write '" + target.toStdString() + "': " + std::strerror(err) + ".\n";
}

}  // namespace

// ---- write faults -----------------------------------------------------------

namespace {

enum class Place { FileSizeLimit, FullDisk, ReadOnly };
enum class Where { Output, Spool, PrivateDirectory };

struct WriteFault {
    const char* name;
    Place place;
    Where where;
};

void PrintTo(const WriteFault& f, std::ostream* os) { *os << f.name; }

class WriteFaultTest : public testing::TestWithParam<WriteFault> {};

}  // namespace

TEST_P(WriteFaultTest, FailsWithTheWriterMessageAndLeavesNothing)
{
    const WriteFault& fault = GetParam();
    Scene scene;
    ASSERT_TRUE(scene.root.isValid());
    const QString dir = fault.where == Where::Output ? scene.out()
                        : fault.where == Where::Spool ? scene.work()
                                                      : scene.tmp();
    faultscene::Tmpfs disk;
    int err = 0;
    long long limit = -1;
    bool chmodded = false;
    switch (fault.place) {
    case Place::FileSizeLimit:
        err = EFBIG;
        // The spool of 300 arcs (about 5 KB) fits under 8 KB, their output
        // (about 20 KB) does not; 4 KB holds neither.
        limit = fault.where == Where::Output ? 8192 : 4096;
        break;
    case Place::FullDisk:
        err = ENOSPC;
        if (!disk.mount(dir, 64))
            GTEST_SKIP() << "no tmpfs can be mounted here: a full disk needs one";
        break;
    case Place::ReadOnly:
        if (::geteuid() != 0) {
            err = EACCES;
            chmodded = true;  // after the old output is written
        } else {
            err = EROFS;
            if (!disk.mount(dir, 64))
                GTEST_SKIP() << "no tmpfs can be mounted here: a read-only directory for root needs one";
        }
        break;
    }
    scene.writeOldOutput();
    if (fault.place == Place::FullDisk)
        disk.fill();
    if (fault.place == Place::ReadOnly && !chmodded) {
        ASSERT_TRUE(disk.makeReadOnly());
    }
    if (chmodded) {
        ASSERT_EQ(::chmod(QFile::encodeName(dir).constData(), 0555), 0);
    }

    faultscene::writeText(scene.file("arcs.csv"), faultscene::pathArcs(300));
    QStringList args{"run", "SignificanceLevel", "--arcs", scene.file("arcs.csv"), "--out", scene.out("out.csv"), "-q"};
    if (fault.where == Where::Spool)
        args << "--workdir" << scene.work();
    apptest::Child child(args, scene.setup(limit));
    child.closeInput();
    const apptest::Result r = child.wait();
    if (chmodded)
        ::chmod(QFile::encodeName(dir).constData(), 0755);

    EXPECT_EQ(r.status, 1) << r.err;
    const std::string reason = std::strerror(err);
    switch (fault.where) {
    case Where::Output:
        EXPECT_EQ(r.err, cannotWrite(scene.out("out.csv"), err));
        break;
    case Where::Spool:
        if (fault.place == Place::ReadOnly) {
            EXPECT_EQ(r.err.rfind("Cannot open Community Detection Temp file '" + scene.work().toStdString() + "/", 0),
                      0u)
                << r.err;
        } else {
            EXPECT_EQ(r.err.rfind("ERROR: temporary file '" + scene.work().toStdString() + "/", 0), 0u) << r.err;
            EXPECT_NE(r.err.find("': cannot write (" + reason + ")"), std::string::npos) << r.err;
        }
        break;
    case Where::PrivateDirectory:
        EXPECT_EQ(r.err, "ERROR: cannot create a working directory in '" + scene.tmp().toStdString() + "': " +
                             reason + ".\n");
        break;
    }
    EXPECT_EQ(faultscene::readAll(scene.out("out.csv")), "old\n");
    const QStringList allowed = {QStringLiteral("out.csv"), QStringLiteral("filler")};
    QStringList left = scene.leftovers(allowed);
    left.removeAll(dir + "/filler");
    EXPECT_TRUE(left.isEmpty()) << left.join(QLatin1Char(' ')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Faults, WriteFaultTest,
                         testing::Values(WriteFault{"OutputOverTheFileSizeLimit", Place::FileSizeLimit, Where::Output},
                                         WriteFault{"SpoolOverTheFileSizeLimit", Place::FileSizeLimit, Where::Spool},
                                         WriteFault{"OutputOnAFullDisk", Place::FullDisk, Where::Output},
                                         WriteFault{"SpoolOnAFullDisk", Place::FullDisk, Where::Spool},
                                         WriteFault{"OutputInAReadOnlyDirectory", Place::ReadOnly, Where::Output},
                                         WriteFault{"SpoolInAReadOnlyDirectory", Place::ReadOnly, Where::Spool},
                                         WriteFault{"PrivateDirectoryInAReadOnlyTmp", Place::ReadOnly,
                                                    Where::PrivateDirectory}),
                         [](const testing::TestParamInfo<WriteFault>& info) { return info.param.name; });

// ---- signals ----------------------------------------------------------------

namespace {

enum class Point {
    LoadingIntoTheWorkDir,     // arcs from a pipe still open, the spool in --workdir
    LoadingIntoAPrivateDir,    // the same with the spool in the private directory
    Computing,                 // a Leadership iteration without end
    WritingIntoAFullFifo,      // the output a FIFO whose reader reads nothing
};

struct SignalCase {
    int sig;
    Point point;
};

const char* pointName(Point p)
{
    switch (p) {
    case Point::LoadingIntoTheWorkDir: return "LoadingIntoTheWorkDir";
    case Point::LoadingIntoAPrivateDir: return "LoadingIntoAPrivateDir";
    case Point::Computing: return "Computing";
    case Point::WritingIntoAFullFifo: return "WritingIntoAFullFifo";
    }
    return "";
}

std::string signalName(int sig)
{
    if (sig == SIGRTMIN)
        return "SIGRTMIN";
    if (sig == SIGRTMAX)
        return "SIGRTMAX";
    const char* abbrev = sigabbrev_np(sig);
    return std::string("SIG") + (abbrev ? abbrev : std::to_string(sig).c_str());
}

void PrintTo(const SignalCase& c, std::ostream* os) { *os << signalName(c.sig) << " " << pointName(c.point); }

bool isStopSignal(int sig) { return sig == SIGINT || sig == SIGTERM || sig == SIGHUP; }
bool sanitizerTakesIt(int sig) { return kSanitized && (sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE); }

class SignalTest : public testing::TestWithParam<SignalCase> {};

}  // namespace

TEST_P(SignalTest, EndsCleanlyAndLeavesNothing)
{
    const SignalCase c = GetParam();
    Scene scene;
    ASSERT_TRUE(scene.root.isValid());
    scene.writeOldOutput();
    QStringList allowed = {QStringLiteral("out.csv")};
    QStringList args;
    int fifoReader = -1;
    const QString fifo = scene.out("fifo");
    switch (c.point) {
    case Point::LoadingIntoTheWorkDir:
    case Point::LoadingIntoAPrivateDir:
        // Identifiers fed as they stand: the operator spools the rows as they come.
        args = {"run", "SignificanceLevel", "--arcs", "-", "--ids", "plain", "--out", scene.out("out.csv"), "-q"};
        if (c.point == Point::LoadingIntoTheWorkDir)
            args << "--workdir" << scene.work();
        break;
    case Point::Computing:
        faultscene::writeText(scene.file("communities.csv"), "A,Community\n1,1\n2,1\n3,2\n4,2\n");
        args = {"run",   "Leadership", "--arcs", "-",     "--communities",         scene.file("communities.csv"),
                "--out", scene.out("out.csv"), "--set", "algo1=1", "--set", "maxNIteration=2147483647",
                "--set", "minDelta=-1", "--ids", "plain", "-q"};
        break;
    case Point::WritingIntoAFullFifo:
        // About 200 KB of rows, more than a pipe holds.
        faultscene::writeText(scene.file("arcs.csv"), faultscene::pathArcs(3000));
        ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        fifoReader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(fifoReader, 0);
        allowed << QStringLiteral("fifo");
        args = {"run", "SignificanceLevel", "--arcs", scene.file("arcs.csv"), "--out", fifo, "-q"};
        break;
    }

    apptest::Child child(args, scene.setup());
    const QString spoolDir = c.point == Point::LoadingIntoTheWorkDir ? scene.work() : scene.tmp();
    const auto spooled = [&] { return !filesUnder(spoolDir).isEmpty(); };
    if (c.point == Point::WritingIntoAFullFifo) {
        child.closeInput();
        // The pipe is full when it holds most of its 64 KiB and no more comes.
        int held = 0, before = -1;
        ASSERT_TRUE(waitUntil([&] {
            before = held;
            return ::ioctl(fifoReader, FIONREAD, &held) == 0 && held >= 32768 && held == before;
        }));
    } else {
        child.write(c.point == Point::Computing ? "A,B,Weight\n1,2,1\n2,3,1\n3,4,1\n4,1,1\n"
                                                : "A,B,Weight\n1,2,1\n2,3,1\n");
        ASSERT_TRUE(waitUntil(spooled));
    }
    if (c.point == Point::Computing) {
        // The end of the table ends the load; the spool goes, the iteration
        // starts.
        child.closeInput();
        ASSERT_TRUE(waitUntil([&] { return !spooled(); }));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }

    ::kill(child.pid(), c.sig);
    // A stop signal that the work in progress does not notice is sent
    // again, as a user presses Ctrl-C twice.
    if (isStopSignal(c.sig) && !waitUntil([&] { return hasEnded(child.pid()); }, std::chrono::milliseconds(1500)))
        ::kill(child.pid(), c.sig);
    const apptest::Result r = child.wait();
    if (fifoReader >= 0)
        ::close(fifoReader);

    if (isStopSignal(c.sig))
        EXPECT_EQ(r.status, 130) << r.err;
    else if (sanitizerTakesIt(c.sig))
        EXPECT_NE(r.status, 0) << r.err;
    else
        EXPECT_EQ(r.status, 128 + c.sig) << r.err;
    if (isStopSignal(c.sig)) {
        // The first stop says so; a second one ends the process at once.
        const std::string said = std::string("sna: stopped by SIG") + sigabbrev_np(c.sig) + ".\n";
        EXPECT_TRUE(r.err.empty() || r.err == said) << r.err;
    } else if (!sanitizerTakesIt(c.sig)) {
        EXPECT_EQ(r.err, "");
    }
    EXPECT_EQ(faultscene::readAll(scene.out("out.csv")), "old\n");
    if (c.point == Point::WritingIntoAFullFifo) {
        struct stat st;
        ASSERT_EQ(::lstat(QFile::encodeName(fifo).constData(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
    }
    const QStringList left = scene.leftovers(allowed);
    EXPECT_TRUE(left.isEmpty()) << left.join(QLatin1Char(' ')).toStdString();
}

namespace {

std::vector<SignalCase> allSignalCases()
{
    std::vector<SignalCase> cases;
    for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGUSR1, SIGSEGV, SIGUSR2,
                    SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSYS, SIGRTMIN,
                    SIGRTMAX})
        for (Point p : {Point::LoadingIntoTheWorkDir, Point::LoadingIntoAPrivateDir, Point::Computing,
                        Point::WritingIntoAFullFifo})
            cases.push_back({sig, p});
    return cases;
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(EveryCatchableFatalSignal, SignalTest, testing::ValuesIn(allSignalCases()),
                         [](const testing::TestParamInfo<SignalCase>& info) {
                             return signalName(info.param.sig) + "_" + pointName(info.param.point);
                         });

// ---- exit() -----------------------------------------------------------------

namespace {

// An operator whose first call spools one row into the working directory
// and then ends the process as its case says.
class SpoolThenExit : public ActionItem {
public:
    SpoolThenExit(GlobalParameters* parameters, std::function<void()> end)
        : ActionItem(XMLNode(), parameters), end_(std::move(end))
    {
    }
    const char* typeName() override { return "SpoolThenExit"; }
    ActionItem* createFromXML(XMLNode, GlobalParameters*, int) override { return nullptr; }
    void installRowCallback() override { rowCallback = callback; }

private:
    static bool callback(ActionItem* item)
    {
        auto* self = static_cast<SpoolThenExit*>(item);
        CItemHDWriter writer;
        if (!writer.openHD(self->globalParameters()->workingDir() + "/SpoolThenExit_Tmp_1_2.gel_morvelin",
                           self->globalParameters(), -1, 0))
            std::_Exit(3);
        PinOutMetaData meta;
        OneRow row(&meta);
        row.setNumberOfColumns(1);
        row.setColName(0, QStringLiteral("a"));
        row.setMetaType(0, MetaInfo(MetaInfo::Key, -1));
        uint32_t a = 1;
        row.getAllColForWrite()[0] = &a;
        writer.writeToHD(&row);
        writer.closeHD(0);
        self->end_();
        return true;
    }
    std::function<void()> end_;
};

struct ExitCase {
    const char* name;
    std::function<void()> end;
    int status;
    const char* message;  // a regular expression over stderr
};

void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.name; }

class ExitTest : public testing::TestWithParam<ExitCase> {};

}  // namespace

TEST_P(ExitTest, RemovesTheSpoolOfTheRunInTheUsersWorkDir)
{
    const ExitCase& c = GetParam();
    Scene scene;
    ASSERT_TRUE(scene.root.isValid());
    const auto runAndEnd = [&] {
        exit_cleanup::install();
        GlobalParameters parameters(scene.work());
        SpoolThenExit item(&parameters, c.end);
        runOperator(&item, &parameters, true, HostRunHooks());
        std::_Exit(4);  // not reached
    };
    EXPECT_EXIT(runAndEnd(), testing::ExitedWithCode(c.status), c.message);
    EXPECT_TRUE(scene.leftovers().isEmpty()) << scene.leftovers().join(QLatin1Char(' ')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Exits, ExitTest,
    testing::Values(ExitCase{"AllocationStop", [] { allocationStop(nullptr, alloc_title::Graph); }, 99,
                             "SNA: Memory Allocation Error: reduce network size. Aborting..."},
                    ExitCase{"Exit", [] { std::exit(5); }, 5, ""}),
    [](const testing::TestParamInfo<ExitCase>& info) { return info.param.name; });

// ---- stale private directories ---------------------------------------------

namespace {

// The number of a process that has ended.
pid_t endedProcess()
{
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return pid;
}

struct StaleCase {
    const char* name;
    // Makes the candidate under base for the ended process pid; returns its
    // name. A held descriptor (a lock) goes into *held.
    std::function<QString(const QString& base, pid_t pid, int* held)> make;
    bool removed;
    bool needsRoot = false;
};

void PrintTo(const StaleCase& c, std::ostream* os) { *os << c.name; }

QString makeDir(const QString& base, const QString& name, mode_t mode = 0700, bool withSpool = true)
{
    const QByteArray path = QFile::encodeName(base + "/" + name);
    ::mkdir(path.constData(), 0700);
    if (withSpool)
        faultscene::writeText(base + "/" + name + "/SignificanceLevel_Tmp_5_123.gel_morvelin", "spool");
    ::chmod(path.constData(), mode);
    return name;
}

QString staleName(pid_t pid, const char* tail = "aB3xY9") { return QStringLiteral("sna-%1-%2").arg(pid).arg(tail); }

class StaleTest : public testing::TestWithParam<StaleCase> {};

}  // namespace

TEST_P(StaleTest, OnlyProvablyStalePrivateDirectoriesGo)
{
    const StaleCase& c = GetParam();
    if (c.needsRoot && ::geteuid() != 0)
        GTEST_SKIP() << "needs root to make a directory of another user";
    Scene scene;
    ASSERT_TRUE(scene.root.isValid());
    int held = -1;
    const QString name = c.make(scene.tmp(), endedProcess(), &held);
    faultscene::writeText(scene.file("other.txt"), "not in tmp");
    const int removed = WorkDir::removeStalePrivateDirectories(QFile::encodeName(scene.tmp()));
    if (held >= 0)
        ::close(held);
    const bool gone = !QFileInfo(scene.tmp() + "/" + name).exists() && !QFileInfo(scene.tmp() + "/" + name).isSymLink();
    EXPECT_EQ(gone, c.removed);
    EXPECT_EQ(removed, c.removed ? 1 : 0);
    EXPECT_EQ(faultscene::readAll(scene.file("other.txt")), "not in tmp");
}

INSTANTIATE_TEST_SUITE_P(
    Candidates, StaleTest,
    testing::Values(
        StaleCase{"StaleWithItsSpool", [](const QString& b, pid_t p, int*) { return makeDir(b, staleName(p)); }, true},
        StaleCase{"StaleAndEmpty",
                  [](const QString& b, pid_t p, int*) { return makeDir(b, staleName(p), 0700, false); }, true},
        StaleCase{"ProcessAlive",
                  [](const QString& b, pid_t, int*) { return makeDir(b, staleName(::getppid())); }, false},
        StaleCase{"ThisProcess", [](const QString& b, pid_t, int*) { return makeDir(b, staleName(::getpid())); },
                  false},
        StaleCase{"Locked",
                  [](const QString& b, pid_t p, int* held) {
                      const QString n = makeDir(b, staleName(p));
                      *held = ::open(QFile::encodeName(b + "/" + n).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                      ::flock(*held, LOCK_EX);
                      return n;
                  },
                  false},
        StaleCase{"NotOwnerOnly", [](const QString& b, pid_t p, int*) { return makeDir(b, staleName(p), 0755); },
                  false},
        StaleCase{"OfAnotherUser",
                  [](const QString& b, pid_t p, int*) {
                      const QString n = makeDir(b, staleName(p));
                      if (::chown(QFile::encodeName(b + "/" + n).constData(), 4321, 4321) != 0)
                          return QString();
                      return n;
                  },
                  false, true},
        StaleCase{"ASymbolicLink",
                  [](const QString& b, pid_t p, int*) {
                      makeDir(b, QStringLiteral("target"));
                      const QString n = staleName(p);
                      ::symlink("target", QFile::encodeName(b + "/" + n).constData());
                      return n;
                  },
                  false},
        StaleCase{"ARegularFile",
                  [](const QString& b, pid_t p, int*) {
                      faultscene::writeText(b + "/" + staleName(p), "x");
                      return staleName(p);
                  },
                  false},
        StaleCase{"ShortTail", [](const QString& b, pid_t p, int*) { return makeDir(b, staleName(p, "aB3xY")); },
                  false},
        StaleCase{"LongTail", [](const QString& b, pid_t p, int*) { return makeDir(b, staleName(p, "aB3xY9z")); },
                  false},
        StaleCase{"TailWithAPunctuation",
                  [](const QString& b, pid_t p, int*) { return makeDir(b, staleName(p, "aB3.Y9")); }, false},
        StaleCase{"LeadingZero",
                  [](const QString& b, pid_t p, int*) { return makeDir(b, QStringLiteral("sna-0%1-aB3xY9").arg(p)); },
                  false},
        StaleCase{"NoProcessNumber",
                  [](const QString& b, pid_t, int*) { return makeDir(b, QStringLiteral("sna-aB3xY9")); }, false},
        StaleCase{"AnotherPrefix",
                  [](const QString& b, pid_t p, int*) { return makeDir(b, QStringLiteral("snb-%1-aB3xY9").arg(p)); },
                  false}),
    [](const testing::TestParamInfo<StaleCase>& info) { return info.param.name; });

TEST(StalePrivateDirectory, AfterSigkillTheNextRunRemovesIt)
{
    Scene scene;
    ASSERT_TRUE(scene.root.isValid());
    {
        // Identifiers fed as they stand: the operator spools the rows as they come.
        apptest::Child killed(QStringList{"run", "SignificanceLevel", "--arcs", "-", "--ids", "plain", "-q"},
                              scene.setup());
        killed.write("A,B,Weight\n1,2,1\n");
        ASSERT_TRUE(waitUntil([&] { return !filesUnder(scene.tmp()).isEmpty(); }));
        ::kill(killed.pid(), SIGKILL);
        EXPECT_EQ(killed.wait().status, 128 + SIGKILL);
    }
    ASSERT_EQ(privateDirectories(scene.tmp()).size(), 1);
    faultscene::writeText(scene.file("arcs.csv"), "A,B,Weight\n1,2,1\n");
    apptest::Child next({"run", "SignificanceLevel", "--arcs", scene.file("arcs.csv"), "-q"}, scene.setup());
    next.closeInput();
    const apptest::Result r = next.wait();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "A,B,Weight,significanceLevel\n1,2,1.0,0.0\n2,1,1.0,0.0\n");
    EXPECT_TRUE(scene.leftovers().isEmpty()) << scene.leftovers().join(QLatin1Char(' ')).toStdString();
}
