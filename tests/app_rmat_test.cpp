// sna run on generated R-MAT tables: every operator (and --ids, --merge) on
// rmat:... writes the same bytes and the same summary counts as on the CSV
// that rmat_table writes of that table; a malformed rmat: name is a usage
// error of one line; a file whose name starts with "rmat:" is reached as
// ./rmat:...
#include "tests/AppProcess.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

using apptest::run;

namespace {

// rmat_table's CSV files of one table in dir: arcs.csv and communities.csv.
bool writeTables(const QTemporaryDir& dir, const char* spec)
{
    const std::string text(spec);
    std::vector<std::string> args;
    size_t at = text.find(':') + 1;
    for (size_t colon; (colon = text.find(':', at)) != std::string::npos; at = colon + 1)
        args.push_back(text.substr(at, colon - at));
    args.push_back(text.substr(at));
    QStringList command;
    for (const std::string& a : args)
        command << QString::fromStdString(a);
    command << "--out" << dir.filePath("arcs.csv") << "--communities" << dir.filePath("communities.csv");
    QProcess tool;
    tool.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    tool.start(QStringLiteral(SNA_RMAT_TABLE_PATH), command);
    return tool.waitForFinished(60000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

// The summary line's counts: the text before "; time".
QString summaryCounts(const apptest::Result& r)
{
    const QStringList lines = r.errLines();
    for (const QString& line : lines)
        if (line.startsWith("sna: run summary:"))
            return line.left(line.indexOf("; time"));
    return QString();
}

}  // namespace

TEST(AppRmat, GeneratedTableRunsAsItsCsv)
{
    struct Case {
        const char* op;
        const char* spec;
        QStringList extra;
    };
    const QStringList allVariants = {"--set", "algo1=1", "--set", "algo2=1", "--set", "algo3=1",
                                     "--set", "algo4=1", "--set", "algo5=1", "--set", "algo6=1",
                                     "--set", "maxNIteration=10"};
    const Case cases[] = {
        {"NodeAnalysis", "rmat:8:8", {}},
        {"SignificanceLevel", "rmat:8:8", {}},
        {"Leadership", "rmat:8:8", allVariants},
        // Five communities of identifiers, several rankings that differ.
        {"Leadership", "rmat:13:4:7", allVariants},
        {"NodeAnalysis", "rmat:10:8:3", {"--ids", "plain"}},
        {"NodeAnalysis", "rmat:10:8:3", {"--ids", "dense"}},
        {"SignificanceLevel", "rmat:10:8:3", {"--ids", "dense", "--merge", "sum"}},
        {"Leadership", "rmat:13:4:7", {"--ids", "dense", "--merge", "max", "--set", "algo3=1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.op << " " << c.spec << " " << c.extra.join(' ').toStdString());
        QTemporaryDir dir;
        ASSERT_TRUE(writeTables(dir, c.spec));
        const bool leadership = std::string(c.op) == "Leadership";
        QStringList generated = QStringList{"run", c.op, "--arcs", c.spec} + c.extra;
        QStringList file = QStringList{"run", c.op, "--arcs", dir.filePath("arcs.csv")} + c.extra;
        if (leadership) {
            generated << "--communities" << c.spec;
            file << "--communities" << dir.filePath("communities.csv");
        }
        const apptest::Result fromSpec = run(generated);
        const apptest::Result fromFile = run(file);
        ASSERT_EQ(fromSpec.status, 0) << fromSpec.err;
        ASSERT_EQ(fromFile.status, 0) << fromFile.err;
        EXPECT_GT(fromSpec.out.size(), 100u);
        EXPECT_EQ(fromSpec.out, fromFile.out);
        EXPECT_FALSE(summaryCounts(fromSpec).isEmpty());
        EXPECT_EQ(summaryCounts(fromSpec), summaryCounts(fromFile));
    }
}

TEST(AppRmat, CommunitiesOfAnotherSeedAreNotTheNodesOfTheArcs)
{
    // A community table of another table generates its own: here its nodes
    // miss some of the arcs' nodes, which the operator reports.
    const apptest::Result r =
        run({"run", "Leadership", "--arcs", "rmat:8:8:1", "--communities", "rmat:8:8:2", "--set", "algo1=1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.find("ERROR: community for node '") != std::string::npos) << r.err;
}

TEST(AppRmat, MalformedNameIsAUsageErrorOfOneLine)
{
    struct Case {
        const char* option;
        const char* name;
    };
    const Case cases[] = {
        {"--arcs", "rmat:"},       {"--arcs", "rmat:x:2"},     {"--arcs", "rmat:0:8"},
        {"--arcs", "rmat:29:1"},   {"--arcs", "rmat:8:0"},     {"--arcs", "rmat:28:17"},
        {"--arcs", "rmat:8:8:1:1"}, {"--communities", "rmat:8"}, {"--communities", "rmat:8:8:-1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.option << " " << c.name);
        QStringList args = {"run", "Leadership", "--arcs", "rmat:4:4", "--communities", "rmat:4:4"};
        args[args.indexOf(c.option) + 1] = c.name;
        const apptest::Result r = run(args);
        EXPECT_EQ(r.status, 2);
        ASSERT_EQ(r.errLines().size(), 1) << r.err;
        EXPECT_TRUE(r.errLines()[0].startsWith(QStringLiteral("sna: %1 takes rmat:SCALE:EDGEFACTOR[:SEED] (")
                                                   .arg(c.option)))
            << r.err;
        EXPECT_TRUE(r.errLines()[0].endsWith(QStringLiteral("got '%1'").arg(c.name))) << r.err;
        EXPECT_TRUE(r.out.empty());
    }
}

TEST(AppRmat, FileNamedLikeAGeneratedTableIsReachedByItsPath)
{
    QTemporaryDir dir;
    apptest::writeFile(dir.filePath("rmat:8:8"), "A,B,Weight\n1,2,1\n2,3,1\n1,3,2\n");
    apptest::ChildSetup setup;
    setup.workingDirectory = dir.path().toStdString();
    apptest::Child child(QStringList{"run", "NodeAnalysis", "--arcs", "./rmat:8:8"}, setup);
    child.closeInput();
    const apptest::Result byPath = child.wait();
    const apptest::Result generated = run({"run", "NodeAnalysis", "--arcs", "rmat:8:8"});
    ASSERT_EQ(byPath.status, 0) << byPath.err;
    EXPECT_EQ(byPath.out, run({"run", "NodeAnalysis", "--arcs", dir.filePath("rmat:8:8")}).out);
    EXPECT_NE(byPath.out, generated.out);
    EXPECT_TRUE(summaryCounts(byPath).startsWith("sna: run summary: 3 rows read")) << byPath.err;
}

TEST(AppRmat, HintsNameTheGeneratedTableAndItsLine)
{
    // The first row of rmat:8:8 is line 2 of its CSV: 973,401,18.
    struct Case {
        QStringList args;
        const char* error;
        const char* hint;
    };
    const Case cases[] = {
        {{"--set", "w=Wt"}, "ERROR: column 'Wt' not found.",
         "hint: the header of generated table 'rmat:8:8' has the columns 'A', 'B', 'Weight'; "},
        {{"--ids", "plain", "--set", "maxNodeIdx=100"}, "ERROR: column 'A' contains an invalid number '973'.",
         "hint: the row at line 2 of generated table 'rmat:8:8'; '973' is above maxNodeIdx (100)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        const apptest::Result r = run(QStringList{"run", "NodeAnalysis", "--arcs", "rmat:8:8", "-q"} + c.args);
        EXPECT_EQ(r.status, 1);
        const QStringList lines = r.errLines();
        ASSERT_GE(lines.size(), 2) << r.err;
        EXPECT_EQ(lines[0], QString::fromLatin1(c.error));
        EXPECT_TRUE(lines[1].startsWith(QString::fromLatin1(c.hint))) << r.err;
    }
}
