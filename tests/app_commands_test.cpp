// The sna sub-commands besides run's data path: list, describe, save and the
// document round trip, and usage errors (exit status 2, one line naming the
// culprit).
#include "tests/AppProcess.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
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
    EXPECT_TRUE(out.contains(QRegularExpression("^  socialDegree +integer \\(count\\) +social degree: the number of",
                                                QRegularExpression::MultilineOption)))
        << r.out;
    // The node columns are named for runs that write the table's own identifiers.
    EXPECT_TRUE(out.contains("auto when sna numbers the identifiers, 'id' holds the table's own")) << r.out;
    EXPECT_TRUE(QString::fromStdString(run({"describe", "SignificanceLevel", "--set", "a=from"}).out)
                    .contains("'from' and 'B' hold the table's own"));
    // Leadership with no variant has no layout; describe says why.
    const apptest::Result l = run({"describe", "Leadership"});
    EXPECT_EQ(l.status, 0);
    EXPECT_TRUE(QString::fromStdString(l.out).contains("none with these parameters: ERROR: nothing to compute?"));
}

// Both tables of describe: every column but the last padded to its widest
// cell, the last one starting at one place, wrapped onto lines of its own.
TEST(AppCommands, DescribeAlignsItsTables)
{
    const apptest::Result r = run({"describe", "SignificanceLevel", "--set", "a=a rather long column name"});
    ASSERT_EQ(r.status, 0) << r.err;
    const QStringList lines = QString::fromStdString(r.out).split('\n');
    int tables = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const qsizetype at = lines[i].indexOf(QLatin1String(" meaning"));
        if (!lines[i].startsWith(QLatin1String("  ")) || at < 0 || !lines[i].endsWith(QLatin1String(" meaning")))
            continue;
        ++tables;
        const qsizetype column = at + 1;
        int rows = 0;
        for (qsizetype j = i + 1; j < lines.size() && !lines[j].isEmpty(); ++j, ++rows) {
            SCOPED_TRACE(lines[j].toStdString());
            EXPECT_EQ(lines[j][column - 1], QLatin1Char(' '));
            EXPECT_NE(lines[j][column], QLatin1Char(' '));
            // Within 100 characters, unless the meaning would get fewer than 30.
            EXPECT_LE(lines[j].size(), std::max<qsizetype>(100, column + 30));
        }
        EXPECT_GE(rows, 4);
    }
    EXPECT_EQ(tables, 2) << r.out;
    EXPECT_TRUE(r.out.find("  a rather long column name integer (node identifier) one end of the arc") !=
                std::string::npos)
        << r.out;
    // Two columns of one name: each its own meaning.
    const apptest::Result same = run({"describe", "SignificanceLevel", "--set", "a=B"});
    EXPECT_NE(same.out.find("  B                 integer (node identifier) one end of the arc"), std::string::npos)
        << same.out;
    EXPECT_NE(same.out.find("  B                 integer (node identifier) the other end of the arc"), std::string::npos)
        << same.out;
}

// list --json and describe --json: valid JSON with what the text shows; every
// column of every operator's row explained by the plug-in.
TEST(AppCommands, JsonForScripts)
{
    const apptest::Result list = run({"list", "--json"});
    ASSERT_EQ(list.status, 0) << list.err;
    QJsonParseError error;
    const QJsonDocument operators = QJsonDocument::fromJson(QByteArray::fromStdString(list.out), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString() << "\n" << list.out;
    ASSERT_TRUE(operators.isArray());
    ASSERT_EQ(operators.array().size(), 3);
    const QStringList names = {"NodeAnalysis", "SignificanceLevel", "Leadership"};
    for (int type = 0; type < 3; ++type) {
        const QJsonObject op = operators.array()[type].toObject();
        EXPECT_EQ(op["type"].toInt(), type);
        EXPECT_EQ(op["typeName"].toString(), names[type]);
        EXPECT_EQ(op["categories"].toArray(), QJsonArray{"300_Graph Mining"});
        EXPECT_FALSE(op["description"].toString().isEmpty());
        EXPECT_FALSE(op["keywords"].toArray().isEmpty());
    }

    struct Case {
        QStringList args;
        QString parameter, value;  // one parameter's value in force
        QJsonArray nodeColumns;
    };
    const std::vector<Case> cases = {
        {{"NodeAnalysis", "--set", "w=calls \"x\""}, "w", "calls \"x\"", {"id"}},
        {{"SignificanceLevel", "--set", "a=from"}, "maxNodeIdx", "500000000", {"from", "B"}},
        {{"Leadership", "--set", "algo1=1", "--set", "algo2=1", "--set", "algo3=1", "--set", "algo4=1", "--set", "algo5=1",
          "--set", "algo6=1"},
         "algo6", "true", {"id"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const apptest::Result r = run(QStringList{"describe", "--json"} + c.args);
        ASSERT_EQ(r.status, 0) << r.err;
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(r.out), &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString() << "\n" << r.out;
        const QJsonObject object = doc.object();
        EXPECT_EQ(object["typeName"].toString(), c.args[0]);
        EXPECT_EQ(object["nodeColumns"].toArray(), c.nodeColumns);
        bool found = false;
        for (const QJsonValue p : object["parameters"].toArray())
            if (p["attribute"].toString() == c.parameter) {
                found = true;
                EXPECT_EQ(p["value"].toString(), c.value);
                EXPECT_FALSE(p["meaning"].toString().isEmpty());
            }
        EXPECT_TRUE(found);
        // The columns are those of the layout, each with its meaning.
        const apptest::Result layout = run(QStringList{"run", "--layout"} + c.args);
        const QString header = QString::fromStdString(layout.out.substr(0, layout.out.find('\n')));
        QStringList columns;
        for (const QJsonValue column : object["columns"].toArray()) {
            columns << column["name"].toString();
            EXPECT_TRUE(column["typeCode"].toInt() == 75 || column["typeCode"].toInt() == 70);
            EXPECT_GT(column["meaning"].toString().size(), 20) << column["name"].toString().toStdString();
            EXPECT_FALSE(column["type"].toString().contains("type 7")) << "the plug-in's own words";
        }
        EXPECT_EQ(columns.join(','), header);
        EXPECT_FALSE(object.contains("noColumns"));
    }
    const apptest::Result none = run({"describe", "Leadership", "--json"});
    const QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(none.out)).object();
    EXPECT_EQ(object["columns"].toArray(), QJsonArray());
    EXPECT_EQ(object["noColumns"].toString(), "ERROR: nothing to compute?");
    const QString hint = "hint: request at least one variant: --set algo1=1 ... --set algo6=1 (see: sna describe Leadership)";
    EXPECT_EQ(object["noColumnsHint"].toString(), hint);
    // The text says the same.
    EXPECT_NE(run({"describe", "Leadership"}).out.find("  " + hint.toStdString() + "\n"), std::string::npos);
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
    EXPECT_EQ(r.out, "from,B,W & co,significanceLevel\n0,0,0.0,0.0\n");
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

TEST(AppCommands, SaveIntoADocumentKeepsTheOtherOperators)
{
    QTemporaryDir dir;
    const QString doc = dir.filePath("all.xml");
    auto text = [&] {
        QFile f(doc);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    ASSERT_EQ(run({"save", "NodeAnalysis", "--set", "ncut=7", "--doc", doc}).status, 0);
    ASSERT_EQ(run({"save", "SignificanceLevel", "--set", "w=calls", "--doc", doc}).status, 0);
    ASSERT_EQ(run({"save", "Leadership", "--set", "algo2=1", "--doc", doc}).status, 0);
    ASSERT_EQ(run({"save", "nodeanalysis", "--set", "ncut=9", "--doc", doc}).status, 0);
    const QString all = text();
    EXPECT_EQ(all.count("<ActionItem "), 3) << all.toStdString();
    EXPECT_LT(all.indexOf("ncut='9'"), all.indexOf("type='SignificanceLevel'")) << "replaced in place";
    EXPECT_FALSE(all.contains("ncut='7'"));
    // Each operator reads its own element back.
    EXPECT_EQ(run({"run", "SignificanceLevel", "--layout", "--doc", doc}).out.substr(0, 28), "A,B,calls,significanceLevel\n");
    EXPECT_EQ(run({"run", "Leadership", "--layout", "--doc", doc}).out, "id,Leadership_(2)\n0,0.0\n");
    EXPECT_TRUE(QString::fromStdString(run({"describe", "NodeAnalysis", "--doc", doc}).out)
                    .contains(QRegularExpression("^  ncut +signed 32-bit integer +200 +9 ", QRegularExpression::MultilineOption)));

    // A file that is no document is left as it is.
    const QString notXml = dir.filePath("notes.xml");
    {
        QFile f(notXml);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("my notes <b>\n");
    }
    const apptest::Result r = run({"save", "NodeAnalysis", "--doc", notXml});
    EXPECT_EQ(r.status, 1);
    ASSERT_EQ(r.errLines().size(), 1) << r.err;
    EXPECT_TRUE(r.errLines()[0].startsWith(QStringLiteral("sna: the document '%1' is not well-formed XML (").arg(notXml)));
    QFile f(notXml);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "my notes <b>\n");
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
        {{"run", "SignificanceLevel", "--layout", "--delimiter", "ab"},
         "sna: --delimiter takes one character other than a quote or a line break (or \\t), got 'ab'"},
        {{"run", "SignificanceLevel", "--layout", "--delimiter", ""},
         "sna: --delimiter takes one character other than a quote or a line break (or \\t), got ''"},
        {{"run", "SignificanceLevel", "--layout", "--delimiter", "\n"},
         "sna: --delimiter takes one character other than a quote or a line break (or \\t), got '\\n'"},
        {{"edit", "Nope"}, "sna: unknown operator 'Nope' (known: NodeAnalysis, SignificanceLevel, Leadership)"},
        {{"frobnicate"}, "sna: unknown command 'frobnicate' (commands: list, describe, run, save, edit; see: sna --help)"},
        {{"--plugin", "x.so", "lst", "NodeAnalysis"},
         "sna: unknown command 'lst' (commands: list, describe, run, save, edit; see: sna --help)"},
        {{}, "sna: a command is required (commands: list, describe, run, save, edit; see: sna --help)"},
        // What the command line parser finds: one line naming the command's help.
        {{"run", "NodeAnalysis", "--no-such-option"},
         "sna: The following argument was not expected: --no-such-option (see: sna run --help)"},
        {{"run", "--arcs", "a.csv"}, "sna: OPERATOR is required (see: sna run --help)"},
        {{"run", "NodeAnalysis", "--ids", "foo"}, "sna: --ids: foo not in {auto,dense,plain} (see: sna run --help)"},
        {{"run", "NodeAnalysis", "--arcs", "a.csv", "--arcs", "b.csv"},
         "sna: --arcs: At Most 1 required but received 2 (see: sna run --help)"},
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
    for (const char* command : {"list", "describe"})
        EXPECT_NE(run({command, "--help"}).out.find("--json"), std::string::npos) << command;
    const apptest::Result r = run({"run", "--help"});
    EXPECT_EQ(r.status, 0);
    for (const char* option : {"--arcs", "--communities", "--out", "--doc", "--set", "--workdir", "--quiet",
                               "--delimiter", "--layout"})
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
}
