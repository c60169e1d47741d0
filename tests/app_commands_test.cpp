// The sna sub-commands besides run's data path: list, describe, save and the
// document round trip, and usage errors (exit status 2, one line naming the
// culprit).
#include "tests/AppProcess.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using apptest::fixture;
using apptest::run;

TEST(AppCommands, ListShowsTheThreeOperators)
{
    const apptest::Result r = run({"list"});
    EXPECT_EQ(r.status, 0);
    const QString out = QString::fromStdString(r.out);
    EXPECT_TRUE(out.contains(QRegularExpression("^0 +NodeAnalysis +Compute centrality measures in a social graph$",
                                                QRegularExpression::MultilineOption)));
    EXPECT_TRUE(out.contains(QRegularExpression("^1 +SignificanceLevel +Compute Arc Significance in a social graph$",
                                                QRegularExpression::MultilineOption)));
    EXPECT_TRUE(out.contains(QRegularExpression("^2 +Leadership +Compute Leadership index from a social graph$",
                                                QRegularExpression::MultilineOption)));
    EXPECT_TRUE(out.contains("keywords: compute, arc, significance, social, graph, sna, network, telecom"));
    EXPECT_EQ(out.count("category: 300_Graph Mining"), 3);
}

TEST(AppCommands, DescribeListsParametersAndColumns)
{
    const apptest::Result r = run({"describe", "NodeAnalysis", "--set", "w=calls"});
    EXPECT_EQ(r.status, 0) << r.err;
    const QString out = QString::fromStdString(r.out);
    for (const char* attribute : {"a", "b", "w", "maxNodeIdx", "ncut", "ncpu"})
        EXPECT_TRUE(out.contains(QRegularExpression(QStringLiteral("^  %1 ").arg(attribute),
                                                    QRegularExpression::MultilineOption)))
            << attribute;
    EXPECT_TRUE(out.contains(QRegularExpression("^  w +string +Weight +calls ", QRegularExpression::MultilineOption)));
    EXPECT_TRUE(out.contains(QRegularExpression("^  socialDegree +integer key", QRegularExpression::MultilineOption)))
        << r.out;
    // Leadership with no variant has no layout; describe says why.
    const apptest::Result l = run({"describe", "Leadership"});
    EXPECT_EQ(l.status, 0);
    EXPECT_TRUE(QString::fromStdString(l.out).contains("none with these parameters: ERROR: nothing to compute?"));
}

TEST(AppCommands, SaveThenRunFromTheDocument)
{
    QTemporaryDir dir;
    const QString doc = dir.filePath("sl.xml");
    apptest::Result r = run({"save", "SignificanceLevel", "--set", "w=W & co", "--set", "maxNodeIdx=1000", "--doc", doc});
    ASSERT_EQ(r.status, 0) << r.err;
    QFile f(doc);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(text.contains("<MorvelinDocument>"));
    EXPECT_TRUE(text.contains(" a='A' b='B' w='W &amp; co' maxNodeIdx='1000'/>")) << text.toStdString();

    // The document's values, then --set on top.
    r = run({"run", "SignificanceLevel", "--layout", "--doc", doc, "--set", "a=from"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "from,B,W & co,significanceLevel\n0,0,0,0\n");
    // maxNodeIdx=1000 from the document is in force (on identifiers fed as
    // they are).
    r = run({"run", "SignificanceLevel", "--doc", doc, "--set", "w=Weight", "--arcs", "-", "--ids", "plain", "-q"},
            "A,B,Weight\n1,1001,1\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.errLines(), QStringList({"ERROR: column 'B' contains an invalid number '1001'.",
                                         "hint: the row at line 2 of standard input; '1001' is above maxNodeIdx "
                                         "(1000): use --ids dense to number any identifiers densely, or raise the "
                                         "limit with --set maxNodeIdx=N (N up to 4294967295)"}));
}

TEST(AppCommands, UsageErrorsExitWithStatusTwo)
{
    QTemporaryDir dir;
    const QString nodeDoc = dir.filePath("na.xml");
    ASSERT_EQ(run({"save", "NodeAnalysis", "--doc", nodeDoc}).status, 0);
    const QString badDoc = dir.filePath("bad.xml");
    {
        QFile f(badDoc);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<MorvelinDocument><ActionItem type='NodeAnalysis' ncut='lots'/></MorvelinDocument>");
    }
    struct Case {
        QStringList args;
        QString message;  // the whole stderr line; empty: CLI11's own text
    };
    const std::vector<Case> cases = {
        {{"run", "Foo", "--layout"}, "sna: unknown operator 'Foo' (known: NodeAnalysis, SignificanceLevel, Leadership)"},
        {{"describe", "Bar"}, "sna: unknown operator 'Bar' (known: NodeAnalysis, SignificanceLevel, Leadership)"},
        {{"run", "SignificanceLevel", "--layout", "--set", "ncut=3"},
         "sna: unknown parameter 'ncut' for SignificanceLevel (see: sna describe SignificanceLevel)"},
        {{"run", "SignificanceLevel", "--layout", "--set", "maxNodeIdx=-1"},
         "sna: malformed value '-1' for parameter 'maxNodeIdx' (unsigned 32-bit integer expected)"},
        {{"run", "NodeAnalysis", "--layout", "--set", "ncpu=2.5"},
         "sna: malformed value '2.5' for parameter 'ncpu' (signed 32-bit integer expected)"},
        {{"run", "Leadership", "--layout", "--set", "algo1=yes"},
         "sna: malformed value 'yes' for parameter 'algo1' (boolean (1, 0, true, false) expected)"},
        {{"run", "Leadership", "--layout", "--set", "minDelta=small"},
         "sna: malformed value 'small' for parameter 'minDelta' (number expected)"},
        {{"save", "Leadership", "--set", "algo1", "--doc", dir.filePath("x.xml")}, "sna: --set needs NAME=VALUE, got 'algo1'"},
        {{"run", "SignificanceLevel", "--arcs", fixture("triangle_tail.csv"), "--communities", fixture("triangle_tail.csv")},
         "sna: --communities is accepted only by Leadership, not by SignificanceLevel"},
        {{"run", "SignificanceLevel"}, "sna: run needs --arcs FILE (or --layout for the output layout only)"},
        {{"run", "SignificanceLevel", "--doc", nodeDoc, "--layout"},
         QStringLiteral("sna: the document '%1' holds no SignificanceLevel operator").arg(nodeDoc)},
        {{"run", "NodeAnalysis", "--doc", badDoc, "--layout"},
         QStringLiteral("sna: document '%1': malformed value 'lots' for parameter 'ncut' (signed 32-bit integer expected)")
             .arg(badDoc)},
        {{"run", "SignificanceLevel", "--layout", "--delimiter", "ab"}, "sna: --delimiter takes one character (or \\t), got 'ab'"},
        {{"run", "SignificanceLevel", "--layout", "--out", dir.filePath("o.csv.gz")},
         "sna: --out writes plain CSV; give a file name without .gz (and compress it afterwards)"},
        {{"edit", "Nope"}, "sna: unknown operator 'Nope' (known: NodeAnalysis, SignificanceLevel, Leadership)"},
        {{"frobnicate"}, "sna: unknown command 'frobnicate' (commands: list, describe, run, save, edit; see: sna --help)"},
        {{"--plugin", "x.so", "lst", "NodeAnalysis"},
         "sna: unknown command 'lst' (commands: list, describe, run, save, edit; see: sna --help)"},
        {{}, "sna: a command is required (commands: list, describe, run, save, edit; see: sna --help)"},
        {{"run", "--no-such-option"}, ""},
        // Leadership reads its communities on pin 1: without them nothing is
        // opened, not even the arcs (a layout run needs none, see AppRun.LayoutOnly).
        {{"run", "Leadership", "--arcs", dir.filePath("absent.csv"), "--set", "algo1=1"},
         "sna: Leadership needs --communities FILE, the node/community table of input pin 1 "
         "(or --layout for the output layout only)"},
    };
    for (const Case& c : cases) {
        const apptest::Result r = run(c.args);
        EXPECT_EQ(r.status, 2) << c.args.join(' ').toStdString() << "\n" << r.err;
        EXPECT_EQ(r.out, "") << c.args.join(' ').toStdString();
        if (!c.message.isEmpty())
            EXPECT_EQ(r.errLines(), QStringList({c.message})) << c.args.join(' ').toStdString();
        else
            EXPECT_FALSE(r.err.empty());
    }
    // No document was written by the failed save.
    EXPECT_FALSE(QFile::exists(dir.filePath("x.xml")));
}

TEST(AppCommands, HelpExplainsEveryCommand)
{
    const apptest::Result top = run({"--help"});
    EXPECT_EQ(top.status, 0);
    for (const char* command : {"list", "describe", "run", "save", "edit"})
        EXPECT_NE(top.out.find(command), std::string::npos) << command;
    const apptest::Result r = run({"run", "--help"});
    EXPECT_EQ(r.status, 0);
    for (const char* option : {"--arcs", "--communities", "--out", "--doc", "--set", "--workdir", "--quiet",
                               "--delimiter", "--layout"})
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
}
