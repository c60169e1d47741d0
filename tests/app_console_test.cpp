// The console's log lines on a terminal: control characters escaped, long
// quoted texts shortened; to a pipe the operator's text stands as it is.
#include "app/hosting/ConsoleUI.h"
#include "tests/AppProcess.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <pty.h>
#include <termios.h>

namespace {

TEST(ConsoleText, EscapesControlCharactersAndShortensLongQuotedTexts)
{
    const QString x200(200, QLatin1Char('x'));
    const QString emoji = QString::fromUtf8("\xf0\x9f\x98\x80");
    struct Case {
        QString text, shown;
    } cases[] = {
        {"ERROR: column 'W' contains an invalid number 'abc'.", "ERROR: column 'W' contains an invalid number 'abc'."},
        {"cell '\x1b[2J\x1b]0;title\x07'", "cell '\\x1b[2J\\x1b]0;title\\x07'"},
        {"'a\nb\tc\rd'", "'a\\x0ab\\x09c\\x0dd'"},
        {QString("nul '") + QChar(0) + "' del '\x7f' c1 '" + QChar(0x85) + "'", "nul '\\x00' del '\\x7f' c1 '\\x85'"},
        {QString::fromUtf8("caf\xc3\xa9 '\xe4\xb8\xad'"), QString::fromUtf8("caf\xc3\xa9 '\xe4\xb8\xad'")},
        // 200 characters stay, 201 are cut to 200.
        {"'" + x200 + "'", "'" + x200 + "'"},
        {"n '" + x200 + "yz'.", "n '" + x200 + "...[2 more characters]'."},
        {"'" + x200 + QString(1000, 'y') + "' and '" + x200 + "z'",
         "'" + x200 + "...[1000 more characters]' and '" + x200 + "...[1 more characters]'"},
        // Each stretch between two apostrophes counts, whatever the cell's
        // own apostrophes make of the pairs; text outside them is never cut.
        {"c 'it's " + x200 + "'", "c 'it's " + x200.left(198) + "...[2 more characters]'"},
        {x200 + x200, x200 + x200},
        {"no end '" + x200 + x200, "no end '" + x200 + x200},
        // The cut keeps a character outside the BMP whole; escapes come
        // after the cut, so a cut cell shows at most 200 of its characters.
        {"'" + QString(198, 'x') + emoji + "'", "'" + QString(198, 'x') + emoji + "'"},
        {"'" + QString(199, 'x') + emoji + "z'", "'" + QString(199, 'x') + "...[3 more characters]'"},
        {"'" + QString(300, '\n') + "'", "'" + QString("\\x0a").repeated(200) + "...[100 more characters]'"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(terminalText(c.text), c.shown) << c.text.toStdString();
}

// Runs sna with stderr on a pseudo-terminal (raw, so the terminal adds no
// carriage returns); what the terminal received.
std::string stderrOnTerminal(const std::vector<std::string>& args)
{
    int master = -1, slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        return "<no pseudo-terminal>";
    termios raw{};
    ::tcgetattr(slave, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave, TCSANOW, &raw);
    std::vector<std::string> storage{SNA_APP_PATH};
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : storage)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(slave, 2);
        ::close(master);
        ::close(slave);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(slave);
    std::string seen;
    char buffer[4096];
    for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR);)
        if (n > 0)
            seen.append(buffer, size_t(n));
    ::close(master);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return seen;
}

TEST(ConsoleText, TheTerminalSeesTheSafeFormAPipeTheOperatorsText)
{
    QTemporaryDir dir;
    const QString arcs = dir.filePath("arcs.csv");
    const std::string cell = "\x1b[31m\nrm -rf" + std::string(250, 'z');
    {
        QFile f(arcs);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(("A,B,Weight\n1,2,\"" + cell + "\"\n").c_str());
    }
    const std::vector<std::string> args = {"run", "SignificanceLevel", "--arcs", arcs.toStdString(),
                                           "--out", dir.filePath("o.csv").toStdString(), "-q"};
    const std::string message = "ERROR: column 'Weight' contains an invalid number '";
    const std::string hint = "hint: the row at line 2 of file '" + arcs.toStdString() +
                             "'; a weight is a decimal number of 0 or more, with a point before its decimals "
                             "(2, 0.5, 1e-3)\n";
    EXPECT_EQ(stderrOnTerminal(args),
              message + "\\x1b[31m\\x0arm -rf" + std::string(188, 'z') + "...[62 more characters]'.\n" + hint);
    const apptest::Result piped = apptest::runBytes(args);
    EXPECT_EQ(piped.status, 1);
    EXPECT_EQ(piped.err, message + cell + "'.\n" + hint);
    EXPECT_FALSE(QFile::exists(dir.filePath("o.csv")));
}

}  // namespace
