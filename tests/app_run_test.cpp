// End-to-end runs of the sna binary: good runs over files, standard input
// and gzip input; every kind of bad input failing with its one message, exit
// status 1 and no output file; a stop by SIGINT or SIGTERM while the input
// is read or while the operator computes.
#include "tests/AppProcess.h"
#include "tests/NeverSettlingGraph.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <thread>
#include <utility>

#include <unistd.h>

using apptest::fixture;
using apptest::run;

namespace {

std::string readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
}

std::string shortest(double v)
{
    char text[32];
    return std::string(text, std::to_chars(text, text + sizeof text, v).ptr);
}

// The SignificanceLevel output of the triangle 1-2-3 with node 4 on 3, all
// weights 1: node 3 has three arcs, so its arcs get 1 - (2/3)^2; the arc 1-2
// gets 1 - 1/2.
std::string triangleTailOutput()
{
    const std::string t = shortest(1.0 - std::pow(1.0 - 1.0 / 3.0, 2.0));
    const std::string h = shortest(1.0 - std::pow(1.0 - 1.0 / 2.0, 1.0));
    return "A,B,Weight,significanceLevel\n"
           "1,2,1.0," + h + "\n1,3,1.0," + t + "\n"
           "2,1,1.0," + h + "\n2,3,1.0," + t + "\n"
           "3,1,1.0," + t + "\n3,2,1.0," + t + "\n3,4,1.0," + t + "\n"
           "4,3,1.0," + t + "\n";
}

}  // namespace

TEST(AppRun, SignificanceLevelOverFileToStdout)
{
    // Plain, quoted with CRLF, BOM and trailing blank lines, and tab-separated
    // inputs all give the same table.
    for (const char* name : {"triangle_tail.csv", "triangle_tail_quoted_crlf.csv", "triangle_tail.tsv"}) {
        const apptest::Result r = run({"run", "SignificanceLevel", "--arcs", fixture(name), "--quiet"});
        EXPECT_EQ(r.status, 0) << name << r.err;
        EXPECT_EQ(r.out, triangleTailOutput()) << name;
        EXPECT_EQ(r.err, "") << name;
    }
}

TEST(AppRun, ProgressLinesGoToStderrUnlessQuiet)
{
    const apptest::Result r = run({"run", "SignificanceLevel", "--arcs", fixture("triangle_tail.csv")});
    EXPECT_EQ(r.status, 0);
    QStringList lines = r.errLines();
    ASSERT_EQ(lines.size(), 5) << r.err;
    // The last line is sna's run summary (AppSummary has its counts).
    EXPECT_TRUE(lines.takeLast().startsWith("sna: run summary: 4 rows read, "));
    EXPECT_EQ(lines, QStringList({"Setup before loading graph...", "Loading graph...", "Graph is loaded...",
                                  "Computing Significance Levels..."}));
}

TEST(AppRun, OutFileAndPrivateWorkDirLeaveNothingElse)
{
    QTemporaryDir dir, tmp;
    const QString out = dir.filePath("levels.csv");
    // The private working directory goes under $TMPDIR: point it at an
    // empty directory and look there afterwards.
    qputenv("TMPDIR", tmp.path().toLocal8Bit());
    const apptest::Result r = run({"run", "significancelevel", "--arcs", fixture("triangle_tail.csv"), "--out", out});
    qunsetenv("TMPDIR");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(readAll(out), triangleTailOutput());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"levels.csv"}));
    EXPECT_TRUE(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}

TEST(AppRun, StandardInputAndGzipInput)
{
    const std::string table = readAll(fixture("triangle_tail.csv"));
    apptest::Result r = run({"run", "SignificanceLevel", "--arcs", "-", "-q"}, table);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, triangleTailOutput());

    // gzip, written as two concatenated members, read by name and from stdin.
    QTemporaryDir dir;
    const QString gz = dir.filePath("arcs.csv.gz");
    const size_t half = table.size() / 2;
    for (int part = 0; part < 2; ++part) {
        gzFile f = gzopen(gz.toLocal8Bit().constData(), part == 0 ? "wb" : "ab");
        ASSERT_NE(f, nullptr);
        const std::string piece = part == 0 ? table.substr(0, half) : table.substr(half);
        gzwrite(f, piece.data(), unsigned(piece.size()));
        gzclose(f);
    }
    r = run({"run", "SignificanceLevel", "--arcs", gz, "-q"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, triangleTailOutput());
    r = run({"run", "SignificanceLevel", "--arcs", "-", "-q"}, readAll(gz));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, triangleTailOutput());
}

// The text of a gzip file (all its members).
std::string gunzipFile(const QString& path)
{
    gzFile f = gzopen(path.toLocal8Bit().constData(), "rb");
    if (!f)
        return "cannot open";
    std::string text;
    char buffer[4096];
    int n;
    while ((n = gzread(f, buffer, sizeof buffer)) > 0)
        text.append(buffer, size_t(n));
    gzclose(f);
    return text;
}

// The output table in gzip for a .gz name, with the delimiter its name or
// --delimiter gives (--delimiter is the input's too); standard output with
// --delimiter as well.
TEST(AppRun, OutputCompressedAndDelimited)
{
    QTemporaryDir dir;
    auto withDelimiter = [](std::string text, char delimiter) {
        std::replace(text.begin(), text.end(), ',', delimiter);
        return text;
    };
    const std::string csv = triangleTailOutput(), tsv = withDelimiter(csv, '\t'),
                      semicolons = withDelimiter(csv, ';');
    // The arc table in each delimiter.
    const std::string arcs = readAll(fixture("triangle_tail.csv"));
    for (const auto& [name, delimiter] : {std::pair{"arcs.tsv", '\t'}, std::pair{"arcs.ssv", ';'}}) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(withDelimiter(arcs, delimiter).c_str());
    }
    struct Case {
        const char* arcs;  // in the folder; empty: the comma fixture
        QString out;       // empty: standard output
        QStringList options;
        std::string text;
        bool gzip;
    };
    const std::vector<Case> cases = {
        {"", "o.csv.gz", {}, csv, true},
        {"", "o.TSV.GZ", {}, tsv, true},
        {"arcs.tsv", "o.csv.gz", {"--delimiter", "\\t"}, tsv, true},
        {"arcs.ssv", "o.csv", {"--delimiter", ";"}, semicolons, false},
        {"", "o.tsv", {"--delimiter", ","}, csv, false},
        {"arcs.tsv", "", {"--delimiter", "tab"}, tsv, false},
        {"arcs.tsv", "", {}, csv, false},
        {"arcs.ssv", "", {"--delimiter", ";"}, semicolons, false},
    };
    for (const Case& c : cases) {
        const QString input = *c.arcs ? dir.filePath(c.arcs) : fixture("triangle_tail.csv");
        QStringList args = {"run", "SignificanceLevel", "--arcs", input, "-q"};
        args << c.options;
        const QString out = dir.filePath(c.out);
        if (!c.out.isEmpty())
            args << "--out" << out;
        SCOPED_TRACE(args.join(' ').toStdString());
        const apptest::Result r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        if (c.out.isEmpty()) {
            EXPECT_EQ(r.out, c.text);
            continue;
        }
        EXPECT_EQ(r.out, "");
        const std::string bytes = readAll(out);
        EXPECT_EQ(bytes.substr(0, 2) == "\x1f\x8b", c.gzip);
        EXPECT_EQ(c.gzip ? gunzipFile(out) : bytes, c.text);
    }
    // A compressed table reads back through sna's own reader.
    const QString gz = dir.filePath("levels.csv.gz");
    ASSERT_EQ(run({"run", "SignificanceLevel", "--arcs", fixture("triangle_tail.csv"), "-q", "--out", gz}).status, 0);
    // Every arc stands twice in it, so the loader reads it to the last row.
    const apptest::Result back = run({"run", "NodeAnalysis", "--arcs", gz, "-q"});
    EXPECT_EQ(back.errLines(), QStringList({"Error: Arc(4,3) is duplicated",
                                            "hint: the arc table holds this pair of nodes more than once (in one "
                                            "direction or both); --merge sum|max|min|count|first makes one arc of "
                                            "the rows of each pair"}));
}

TEST(AppRun, LayoutOnly)
{
    apptest::Result r = run({"run", "SignificanceLevel", "--layout"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "A,B,Weight,significanceLevel\n0,0,0.0,0.0\n");
    r = run({"run", "Leadership", "--layout", "--set", "algo2=true", "--set", "ALGO5=1"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "id,Leadership_(2),Leadership_(5)\n0,0.0,0.0\n");
    // A column name that needs quoting.
    r = run({"run", "SignificanceLevel", "--layout", "--set", "a=from, \"x\""});
    EXPECT_EQ(r.out, "\"from, \"\"x\"\"\",B,Weight,significanceLevel\n0,0,0.0,0.0\n");
}

TEST(AppRun, AllZeroWeightsGiveTheHeaderOnly)
{
    const apptest::Result r = run({"run", "SignificanceLevel", "--arcs", "-", "-q"}, "A,B,Weight\n1,2,0\n2,3,0\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "A,B,Weight,significanceLevel\n");
}

TEST(AppRun, HeaderOnlyTablesAreEmptyButTheirColumnsAreChecked)
{
    apptest::Result r = run({"run", "NodeAnalysis", "--arcs", "-", "-q"}, "A,B,Weight\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "id,socialDegree,maxSocialDegreeNeighBor,isSocialLeader_NonStrict,"
                     "isSocialLeader_Strict,coreNumber_std,CoreNumber_weighted\n");
    r = run({"run", "NodeAnalysis", "--arcs", "-", "-q"}, "A,B,W\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "ERROR: column 'Weight' not found.\n"
                     "hint: the header of standard input has the columns 'A', 'B', 'W'; name the column with --set w=COLUMN\n");
}

TEST(AppRun, BadInputFailsWithItsMessageAndNoOutput)
{
    struct Case {
        const char* fixture;
        QStringList lines;
        QString ids = QStringLiteral("auto");
    };
    const QString mergeHint = QStringLiteral(
        "hint: the arc table holds this pair of nodes more than once (in one direction or both); "
        "--merge sum|max|min|count|first makes one arc of the rows of each pair");
    const std::vector<Case> cases = {
        {"missing_column.csv", {"ERROR: column 'B' not found."}},
        // A text identifier is an error only where identifiers are fed as they stand.
        {"invalid_identifier.csv", {"ERROR: column 'A' contains an invalid number 'x1'."}, "plain"},
        {"negative_weight.csv", {"ERROR: column 'Weight' contains a negative number '-2'."}},
        {"duplicated_arc.csv", {"Error: Arc(2,1) is duplicated", mergeHint}},
        {"duplicated_arc.csv", {"Error: Arc(2,1) is duplicated", mergeHint}, "plain"},
        {"unterminated_quote.csv",
         {QStringLiteral("ERROR: file '%1' line 3: unterminated quoted field.").arg(fixture("unterminated_quote.csv"))}},
        {"short_row.csv",
         {QStringLiteral("ERROR: file '%1' line 3: 2 fields where the header has 3.").arg(fixture("short_row.csv"))}},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        const QString out = dir.filePath("out.csv");
        // Once to a new file, once over an existing file that must survive.
        for (bool existing : {false, true}) {
            if (existing) {
                QFile f(out);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                f.write("precious\n");
            }
            const apptest::Result r =
                run({"run", "SignificanceLevel", "--arcs", fixture(c.fixture), "--ids", c.ids, "--out", out, "-q"});
            EXPECT_EQ(r.status, 1) << c.fixture;
            // The lines of the case, then at most the host's hint to them
            // (AppHints has those).
            const QStringList lines = r.errLines();
            EXPECT_EQ(lines.mid(0, c.lines.size()), c.lines) << c.fixture << "\n" << r.err;
            EXPECT_TRUE(lines.size() == c.lines.size() ||
                        (lines.size() == c.lines.size() + 1 && lines.last().startsWith("hint: ")))
                << r.err;
            EXPECT_EQ(r.out, "") << c.fixture;
            if (existing) {
                EXPECT_EQ(readAll(out), "precious\n") << c.fixture;
                EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"out.csv"}));
            } else {
                EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty()) << c.fixture;
            }
        }
        // To standard output: nothing at all, not even the header.
        const apptest::Result r = run({"run", "SignificanceLevel", "--arcs", fixture(c.fixture), "--ids", c.ids, "-q"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "") << c.fixture;
    }
}

TEST(AppRun, MissingInputFileFails)
{
    const apptest::Result r = run({"run", "SignificanceLevel", "--arcs", "/nonexistent/arcs.csv"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.errLines(), QStringList({"ERROR: cannot open '/nonexistent/arcs.csv': No such file or directory."}));
}

// An output that names one of the run's own files (by its name, a link, a
// hard link, or as the file behind standard input) is refused before
// anything is read, and the file keeps its text; another file is written.
TEST(AppRun, AnOutputThatIsAnInputIsRefused)
{
    QTemporaryDir dir;
    const QString arcs = apptest::writeFile(dir.filePath("arcs.csv"), "A,B,Weight\n1,2,1\n2,3,1\n1,3,1\n");
    const QString comm = apptest::writeFile(dir.filePath("comm.csv"), "A,Community\n1,1\n2,1\n3,2\n");
    ASSERT_EQ(run({"save", "Leadership", "--doc", dir.filePath("ld.xml"), "--set", "algo1=1"}).status, 0);
    const QString doc = dir.filePath("ld.xml");
    const std::string docText = readAll(doc);
    ASSERT_TRUE(QFile::link(arcs, dir.filePath("link.csv")));
    ASSERT_EQ(::link(QFile::encodeName(arcs).constData(), QFile::encodeName(dir.filePath("hard.csv")).constData()), 0);
    struct Case {
        QString out;
        QStringList extra;  // further arguments
        bool arcsOnStdin;
        QString option;     // as the message names it
    };
    const std::vector<Case> cases = {
        {arcs, {}, false, "--arcs"},
        {dir.filePath("link.csv"), {}, false, "--arcs"},
        {dir.filePath("hard.csv"), {}, false, "--arcs"},
        {dir.filePath("sub/../arcs.csv"), {}, false, "--arcs"},
        {arcs, {}, true, "--arcs (standard input)"},
        {comm, {}, false, "--communities"},
        {doc, {"--doc", doc}, false, "--doc"},
        {arcs, {"--layout"}, false, "--arcs"},
    };
    ASSERT_TRUE(QDir(dir.path()).mkdir("sub"));
    for (const Case& c : cases) {
        SCOPED_TRACE((c.out + " " + c.extra.join(' ')).toStdString());
        QStringList args = {"run", "Leadership", "--arcs", c.arcsOnStdin ? "-" : arcs, "--communities", comm,
                            "--set", "algo1=1", "--out", c.out};
        args += c.extra;
        apptest::ChildSetup setup;
        if (c.arcsOnStdin) {
            setup.launcher = {"/bin/sh", "-c", "exec \"$0\" \"$@\" < \"$ARCS\""};
            setup.environment = {{"ARCS", arcs.toStdString()}};
        }
        apptest::Child child(args, setup);
        child.closeInput();
        const apptest::Result r = child.wait();
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_EQ(r.errLines(), QStringList({QStringLiteral("sna: --out '%1' is the file of %2, which the output would "
                                                            "replace; choose another output file")
                                                 .arg(c.out, c.option)}));
        EXPECT_EQ(readAll(arcs), "A,B,Weight\n1,2,1\n2,3,1\n1,3,1\n");
        EXPECT_EQ(readAll(comm), "A,Community\n1,1\n2,1\n3,2\n");
        EXPECT_EQ(readAll(doc), docText);
    }
    // A pipe is no file of the run's: read whole, then the output replaces the file it came from.
    const apptest::Result piped = run({"run", "NodeAnalysis", "--arcs", "-", "--out", arcs, "-q"}, readAll(arcs));
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(readAll(arcs).substr(0, 3), "id,");
}

TEST(AppRun, LeadershipWithCommunities)
{
    // Arcs 1-2 and 3-4, nodes 1 and 3 in community 10, 2 and 4 in 20,
    // variant 4: every node gets 2 x 1 / (1 x 4) = 0.5.
    QTemporaryDir dir;
    const QString comm = dir.filePath("c.csv");
    QFile f(comm);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("A,Community\n1,10\n2,20\n3,10\n4,20\n");
    f.close();
    const apptest::Result r = run({"run", "Leadership", "--arcs", "-", "--communities", comm, "--set", "algo4=1", "-q"},
                                  "A,B,Weight\n1,2,1\n3,4,1\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "id,Leadership_(4)\n1,0.5\n2,0.5\n3,0.5\n4,0.5\n");
}

TEST(AppRun, SigintOrSigtermStopsTheLoadWithoutAnError)
{
    // The input stays open, so the reader is waiting for more when the
    // signal comes: after whole rows, or in the middle of a row, which is
    // not taken for a short last row. Fed as it stands, the operator is
    // stopped while it spools; prepared (dense identifiers), sna is
    // stopped while it reads the table.
    const struct {
        const char* input;
        const char* name;
    } inputs[] = {{"A,B,Weight\n1,2,1\n2,3,1\n", "whole rows"}, {"A,B,Weight\n1,2,1\n2,3", "a cut row"}};
    for (const char* ids : {"plain", "dense"}) {
        for (const auto& input : inputs) {
            for (int sig : {SIGINT, SIGTERM}) {
                SCOPED_TRACE(std::string(ids) + ", " + input.name + (sig == SIGINT ? ", SIGINT" : ", SIGTERM"));
                QTemporaryDir work, outDir;
                const QString out = outDir.filePath("out.csv");
                apptest::Child child({"run", "SignificanceLevel", "--arcs", "-", "--ids", ids, "--out", out,
                                      "--workdir", work.path(), "-q"});
                // Reading: once the spool file appears (the operator has the
                // first row), or once sna has taken the bytes written.
                child.write(input.input);
                const bool plain = std::string(ids) == "plain";
                bool reading = false;
                for (int i = 0; i < 2000 && !reading; ++i) {
                    reading = plain ? !QDir(work.path()).entryList(QDir::Files | QDir::Hidden).isEmpty()
                                    : child.unreadInput() == 0;
                    if (!reading)
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
                ASSERT_TRUE(reading);
                // Taken bytes are still to be scanned: give the reader time
                // to wait in its read again.
                if (!plain)
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                ::kill(child.pid(), sig);
                const apptest::Result r = child.wait();
                EXPECT_EQ(r.status, 130);
                EXPECT_EQ(r.err, sig == SIGINT ? "sna: stopped by SIGINT.\n" : "sna: stopped by SIGTERM.\n");
                EXPECT_TRUE(QDir(work.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
                EXPECT_TRUE(QDir(outDir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
            }
        }
    }
}

TEST(AppRun, AStopEndsALeadershipRankingAtAnIterationBoundary)
{
    // A ranking that would run for hours never looks at the run state; the
    // host ends the run at the next iteration and says so.
    const auto [arcs, communities] = apptest::neverSettlingGraph(1000);
    QTemporaryDir dir, outDir, tmp;
    const QString arcsPath = dir.filePath("arcs.csv"), communitiesPath = dir.filePath("communities.csv");
    for (const auto& [path, text] : {std::pair{arcsPath, arcs}, std::pair{communitiesPath, communities}}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.data(), qint64(text.size()));
    }
    const QString out = outDir.filePath("out.csv");
    {
        QFile f(out);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("precious\n");
    }
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig == SIGINT ? "SIGINT" : "SIGTERM");
        qputenv("TMPDIR", tmp.path().toLocal8Bit());
        apptest::Child child({"run", "Leadership", "--arcs", arcsPath, "--communities", communitiesPath, "--out", out,
                              "--set", "algo1=1", "--set", "minDelta=0", "--set", "maxNIteration=2147483647"});
        qunsetenv("TMPDIR");
        const char* const ranking = "Computing Leadership with options: Best Contact=1, normalizationOnCommunitySize=0\n";
        ASSERT_TRUE(child.waitForError(ranking));
        ::kill(child.pid(), sig);
        // Without the host's watch this would wait for the hours the ranking
        // takes: give up long before (a hang detector, not a speed bound).
        std::atomic<bool> ended{false};
        std::thread deadline([&] {
            for (int i = 0; i < 1200 && !ended; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (!ended)
                ::kill(child.pid(), SIGKILL);
        });
        const apptest::Result r = child.wait();
        ended = true;
        deadline.join();
        EXPECT_EQ(r.status, 130);
        EXPECT_EQ(r.errLines(), QStringList({"Setup before loading graph...", "Loading graph...", "Graph is loaded...",
                                             QString::fromLatin1(ranking).trimmed(),
                                             sig == SIGINT ? "sna: stopped by SIGINT." : "sna: stopped by SIGTERM."}));
        QFile f(out);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), "precious\n");
        EXPECT_EQ(QDir(outDir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"out.csv"}));
        EXPECT_TRUE(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    }
}
