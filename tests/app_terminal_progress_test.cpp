// The progress bar as a user sees it: sna runs in a tmux window of 50 and
// of 120 columns, the tables and standard output are FIFOs that the test
// fills or drains at its pace, so each phase lasts until the test has seen
// it on the screen. The bar fits the width (also after a resize), tells the
// phase, the rows and their fraction, moves while the operator computes,
// stays hidden with --quiet, and leaves no line behind; the first Ctrl-C
// says "stopping…" at once.
#include "app/table/CsvWriter.h"
#include "tests/NeverSettlingGraph.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Runs a program with its arguments; its standard output.
std::string output(std::vector<std::string> args)
{
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return {};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::unsetenv("TMUX");
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, size_t(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return text;
}

bool haveTmux() { return output({"sh", "-c", "command -v tmux"}).find("tmux") != std::string::npos; }

// One tmux server of its own (socket and empty configuration in dir) with
// one window running a shell command.
class TmuxWindow {
public:
    TmuxWindow(const QString& dir, int width, const std::string& command)
        : socket_(QDir(dir).filePath("tmux.socket").toStdString())
    {
        const std::string config = QDir(dir).filePath("tmux.conf").toStdString();
        QFile(QString::fromStdString(config)).open(QIODevice::WriteOnly);
        tmux({"-f", config, "new-session", "-d", "-s", "run", "-x", std::to_string(width), "-y", "40", command});
    }
    ~TmuxWindow() { tmux({"kill-server"}); }

    std::string tmux(std::vector<std::string> args) const
    {
        args.insert(args.begin(), {"tmux", "-S", socket_});
        return output(args);
    }
    // The screen's lines, trailing blank lines left out.
    QStringList screen() const
    {
        QStringList lines = QString::fromStdString(tmux({"capture-pane", "-p", "-t", "run"})).split('\n');
        while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
            lines.removeLast();
        return lines;
    }
    // Waits (up to a minute: a hang detector, not a speed bound) for a
    // screen on which test holds; that screen, or the last one seen.
    QStringList waitFor(const std::function<bool(const QStringList&)>& test) const
    {
        QStringList lines;
        for (int i = 0; i < 1200; ++i) {
            lines = screen();
            if (test(lines))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return lines;
    }
    QStringList waitForText(const QString& text) const
    {
        return waitFor([&](const QStringList& lines) { return lines.join('\n').contains(text); });
    }

private:
    std::string socket_;
};

// The bar's lines on a screen: those that begin with its spinner.
QStringList barLines(const QStringList& screen)
{
    QStringList bars;
    for (const QString& line : screen)
        if (line.size() > 2 && QStringLiteral("|/-\\").contains(line[0]) && line[1] == ' ')
            bars << line;
    return bars;
}

// The one bar line of the screen that shows text; it ends three columns
// before the right edge at the latest.
QStringList waitForBar(const TmuxWindow& window, const QString& text, int width)
{
    const QStringList screen = window.waitFor(
        [&](const QStringList& lines) { return barLines(lines).join('\n').contains(text); });
    const QStringList bars = barLines(screen);
    EXPECT_EQ(bars.size(), 1) << screen.join('\n').toStdString();
    for (const QString& bar : bars)
        EXPECT_LE(bar.size(), width - 3) << bar.toStdString();
    EXPECT_TRUE(bars.join('\n').contains(text)) << text.toStdString() << "\n" << screen.join('\n').toStdString();
    return bars;
}

struct Fifo {
    Fifo(const QString& path) : path(path.toStdString())
    {
        ::mkfifo(this->path.c_str(), 0600);
        // Read and write: the open does not wait for sna, and the FIFO ends
        // only when the test closes it.
        fd = ::open(this->path.c_str(), O_RDWR | O_CLOEXEC);
    }
    ~Fifo() { close(); }
    void write(const std::string& text)
    {
        for (size_t done = 0; done < text.size();) {
            const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
            if (n <= 0)
                return;
            done += size_t(n);
        }
    }
    void close()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    std::string path;
    int fd = -1;
};

std::string quoted(const QString& path)
{
    std::string text = path.toStdString();
    text.insert(text.begin(), '\'');
    text.push_back('\'');
    return text;
}

// The command line the window runs: sna, its exit status, then a wait that
// keeps the window open.
std::string command(const std::string& snaArguments)
{
    return std::string("'") + SNA_APP_PATH + "' " + snaArguments + "; echo EXIT=$?; sleep 600";
}

TEST(TerminalProgress, LoadingAndWritingAtFiftyAndAHundredAndTwentyColumns)
{
    if (!haveTmux())
        GTEST_SKIP() << "tmux is not installed (./sna installs it)";
    // Arcs of a path: SignificanceLevel writes two rows per arc, more than
    // the writer (three blocks: one collected, one formatted, one written)
    // and the pipe hold, so the writing waits for the test.
    std::string arcs = "A,B,Weight\n";
    for (size_t i = 0; i < 2 * CsvWriter::kBlockRows; ++i)
        arcs += std::to_string(i) + "," + std::to_string(i + 1) + ",1\n";
    const size_t half = arcs.find('\n', arcs.size() / 2) + 1;
    for (int width : {50, 120}) {
        SCOPED_TRACE(width);
        QTemporaryDir dir;
        Fifo in(dir.filePath("arcs")), out(dir.filePath("out"));
        TmuxWindow window(dir.path(), width,
                          command("run SignificanceLevel --arcs " + quoted(dir.filePath("arcs")) + " > " +
                                  quoted(dir.filePath("out"))));
        // A pipe: the arcs read so far, no fraction.
        in.write(arcs.substr(0, half));
        QStringList bar = waitForBar(window, "loading", width);
        EXPECT_TRUE(bar.join("").contains(" arcs")) << bar.join("").toStdString();
        EXPECT_FALSE(bar.join("").contains("%")) << bar.join("").toStdString();
        in.write(arcs.substr(half));
        in.close();
        // The output waits for the test: the writing shows its fraction.
        bar = waitForBar(window, "writing", width);
        EXPECT_TRUE(bar.join("").contains("%")) << bar.join("").toStdString();
        // Nothing but the log lines and the bar on the screen.
        const QStringList writing = window.screen();
        EXPECT_EQ(writing.mid(0, 4), QStringList({"Setup before loading graph...", "Loading graph...",
                                                  "Graph is loaded...", "Computing Significance Levels..."}));
        EXPECT_EQ(writing.size(), 5) << writing.join('\n').toStdString();

        // Drain the output; the run ends and leaves no bar behind.
        std::atomic<bool> ended{false};
        std::thread drain([&] {
            char buffer[65536];
            pollfd ready{out.fd, POLLIN, 0};
            while (!ended || ::poll(&ready, 1, 100) > 0)
                if (::poll(&ready, 1, 100) > 0 && ::read(out.fd, buffer, sizeof buffer) <= 0)
                    break;
        });
        const QStringList end = window.waitForText("EXIT=");
        ended = true;
        drain.join();
        EXPECT_TRUE(end.contains("EXIT=0")) << end.join('\n').toStdString();
        EXPECT_TRUE(barLines(end).isEmpty()) << end.join('\n').toStdString();
        // Between the operator's lines and the exit: the run summary alone,
        // wrapped at the window's width.
        ASSERT_GE(end.size(), 6) << end.join('\n').toStdString();
        EXPECT_TRUE(end.mid(4, end.size() - 5).join(QString()).startsWith("sna: run summary:"))
            << end.join('\n').toStdString();
        EXPECT_EQ(end.last(), "EXIT=0");
    }
}

TEST(TerminalProgress, ComputingMovesAResizeRefitsAndCtrlCSaysStoppingAtOnce)
{
    if (!haveTmux())
        GTEST_SKIP() << "tmux is not installed (./sna installs it)";
    const auto graph = apptest::neverSettlingGraph(1000);
    for (int width : {50, 120}) {
        SCOPED_TRACE(width);
        QTemporaryDir dir;
        const QString arcsPath = dir.filePath("arcs.csv");
        {
            QFile f(arcsPath);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(graph.arcs.data(), qint64(graph.arcs.size()));
        }
        Fifo communities(dir.filePath("communities"));
        TmuxWindow window(dir.path(), width,
                          command("run Leadership --arcs " + quoted(arcsPath) + " --communities " +
                                  quoted(dir.filePath("communities")) + " --out " + quoted(dir.filePath("o.csv")) +
                                  " --set algo1=1 --set algo4=1 --set minDelta=0 --set maxNIteration=2147483647"));
        communities.write(graph.communities.substr(0, graph.communities.size() / 2));
        QStringList bar = waitForBar(window, "reading communities", width);
        communities.write(graph.communities.substr(graph.communities.size() / 2));
        communities.close();
        // The first of two variants never settles: its iterations turn the
        // spinner.
        bar = waitForBar(window, "computing 1/2", width);
        EXPECT_TRUE(bar.join("").contains("0.0%")) << bar.join("").toStdString();
        const QChar spinner = bar.join("")[0];
        bar = window.waitFor([&](const QStringList& lines) {
            const QStringList bars = barLines(lines);
            return bars.size() == 1 && bars[0][0] != spinner;
        });
        EXPECT_NE(barLines(bar).join("")[0], spinner) << bar.join('\n').toStdString();

        // A resize: the bar is fitted to the new width. A terminal that
        // reflows its lines on a shrink keeps the head of the old bar
        // above the new one.
        const int resized = width == 50 ? 90 : 60;
        window.tmux({"resize-window", "-t", "run", "-x", std::to_string(resized)});
        window.waitFor([&](const QStringList& lines) {
            const QStringList bars = barLines(lines);
            return !bars.isEmpty() && bars.last().size() <= resized - 3 && bars.last().size() > (width == 50 ? 47 : 0);
        });
        bar = barLines(window.waitForText("computing 1/2"));
        ASSERT_FALSE(bar.isEmpty());
        EXPECT_LE(bar.last().size(), resized - 3) << bar.last().toStdString();
        if (width == 50) {  // wider: more of the bar is shown
            EXPECT_GT(bar.last().size(), 47) << bar.last().toStdString();
        }

        window.tmux({"send-keys", "-t", "run", "C-c"});
        const QStringList end = window.waitForText("EXIT=");
        const QString text = end.join('\n');
        EXPECT_TRUE(text.contains(QString::fromUtf8("sna: stopping\u2026 this step finishes first"))) << text.toStdString();
        EXPECT_TRUE(text.contains("sna: stopped by SIGINT.")) << text.toStdString();
        EXPECT_TRUE(end.contains("EXIT=130")) << text.toStdString();
        for (const QString& line : barLines(end))  // only a reflowed head
            EXPECT_EQ(line.size(), resized) << text.toStdString();
        EXPECT_FALSE(QFile::exists(dir.filePath("o.csv")));
    }
}

TEST(TerminalProgress, QuietShowsNoBarAndTheStopStillSaysSo)
{
    if (!haveTmux())
        GTEST_SKIP() << "tmux is not installed (./sna installs it)";
    QTemporaryDir dir, work;
    Fifo in(dir.filePath("arcs"));
    TmuxWindow window(dir.path(), 50,
                      command("run SignificanceLevel -q --arcs " + quoted(dir.filePath("arcs")) + " --workdir " +
                              quoted(work.path()) + " --out " + quoted(dir.filePath("o.csv"))));
    in.write("A,B,Weight\n1,2,1\n");
    // The spool file appears once the first row is read; the bar would be
    // drawn within a tenth of a second.
    for (int i = 0; i < 1200 && QDir(work.path()).entryList(QDir::Files | QDir::Hidden).isEmpty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_TRUE(window.screen().join("").trimmed().isEmpty()) << window.screen().join('\n').toStdString();
    window.tmux({"send-keys", "-t", "run", "C-c"});
    const QStringList end = window.waitForText("EXIT=");
    EXPECT_EQ(end.mid(end.size() - 3),
              QStringList({QString::fromUtf8("sna: stopping\u2026 (Ctrl-C again quits at once)"),
                           "sna: stopped by SIGINT.", "EXIT=130"}))
        << end.join('\n').toStdString();
}

}  // namespace
