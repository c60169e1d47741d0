// The hint lines of sna run: after an operator's error message, which stays
// exactly as the plug-in writes it, one "hint: " line with what the host
// knows (the header, the line of the row it fed, the options that help).
#include "tests/AppProcess.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using apptest::fixture;
using apptest::run;
using apptest::writeFile;

TEST(AppHints, EachOperatorMessageIsFollowedByItsHint)
{
    QTemporaryDir dir;
    const QString communities = writeFile(dir.filePath("c.csv"), "A,Community\n1,10\n2,20\n");
    const QString inconsistent = writeFile(dir.filePath("ci.csv"), "A,Community\n1,10\n\"2\",20\n2,30\n");
    const QString badCommunity = writeFile(dir.filePath("cb.csv"), "A,Community\n1,10\n2,x\n");
    const QString namedNode = writeFile(dir.filePath("cn.csv"), "A,Community\n1,10\nbob,20\n");
    const QString semicolons = writeFile(dir.filePath("semi.csv"), "A;B;Weight\n1;2;1\n");
    const QString tabs = writeFile(dir.filePath("tabs.csv"), "A\tB\tWeight\n1\t2\t1\n");
    const QString sepCommunities = writeFile(dir.filePath("sepcomm.csv"), "sep=;\nA;Community\n1;1\n");
    // "A,B,Weight" and a row in UTF-16 (this machine's byte order, with its
    // byte order mark).
    const QString utf16 = dir.filePath("utf16.csv");
    {
        const QString text = QStringLiteral("\uFEFFA,B,Weight\n1,2,1\n");
        QFile f(utf16);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    }
    const QString wide = writeFile(dir.filePath("wide.csv"), "c1,c2,c3,c4,c5,c6,c7,c8,c9,c10,c11,c12,c13,c14\n"
                                                    "1,2,3,4,5,6,7,8,9,10,11,12,13,14\n");
    const QString in = QStringLiteral("standard input");
    const QStringList leadership = {"run", "Leadership", "--arcs", "-", "--set", "algo1=1", "-q", "--communities"};
    struct Case {
        QStringList args;
        std::string input;  // standard input
        QString message;    // exactly the operator's
        QString hint;
    };
    const std::vector<Case> cases = {
        // A missing column: the columns of the header and the parameter to set.
        {{"run", "NodeAnalysis", "--arcs", fixture("missing_column.csv"), "-q"}, "",
         "ERROR: column 'B' not found.",
         QStringLiteral("hint: the header of file '%1' has the columns 'A', 'X', 'Weight'; "
                        "name the column with --set b=COLUMN").arg(fixture("missing_column.csv"))},
        {{"run", "SignificanceLevel", "--arcs", wide, "-q"}, "", "ERROR: column 'A' not found.",
         QStringLiteral("hint: the header of file '%1' has the columns 'c1', 'c2', 'c3', 'c4', 'c5', 'c6', 'c7', "
                        "'c8', 'c9', 'c10', 'c11', 'c12', ... (14 columns); name the columns with --set a=COLUMN "
                        "--set b=COLUMN --set w=COLUMN")
             .arg(wide)},
        // ... as they stand when the header's names carry blanks.
        {{"run", "NodeAnalysis", "--arcs", "-", "-q"}, "A, B, Weight\n1, 2, 1\n", "ERROR: column 'B' not found.",
         "hint: the header of " + in + " has the columns 'A', ' B', ' Weight', names with blanks around them: remove "
         "the blanks, or name the columns as they stand with --set 'b= B' --set 'w= Weight'"},
        // ... or the delimiter when the header is one column holding one.
        {{"run", "NodeAnalysis", "--arcs", semicolons, "-q"}, "", "ERROR: column 'A' not found.",
         QStringLiteral("hint: the header of file '%1' is one column, 'A;B;Weight': give its delimiter with "
                        "--delimiter ';'").arg(semicolons)},
        {{"run", "NodeAnalysis", "--arcs", tabs, "-q"}, "", "ERROR: column 'A' not found.",
         QStringLiteral("hint: the header of file '%1' is one column, 'A\tB\tWeight': give its delimiter with "
                        "--delimiter '\\t'").arg(tabs)},
        // ... naming both tables when the run reads two.
        {leadership + QStringList{semicolons}, "A,B,Weight\n1,2,1\n", "ERROR: column 'A' not found.",
         QStringLiteral("hint: the header of file '%1' is one column, 'A;B;Weight': give its delimiter with "
                        "--delimiter ';' (one delimiter for both tables of the run)").arg(semicolons)},
        // The reader's fault of a longer row: the delimiter of a one-column
        // header, or a spreadsheet's "sep=" line in the header's place.
        {{"run", "NodeAnalysis", "--arcs", "-", "-q"}, "A;B;Weight\n2;1;2,5\n",
         "ERROR: file 'standard input' line 2: 2 fields where the header has 1.",
         "hint: the header of " + in + " is one column, 'A;B;Weight': give its delimiter with --delimiter ';'"},
        {{"run", "NodeAnalysis", "--arcs", "-", "-q"}, "sep=,\nA,B,Weight\n1,2,1\n",
         "ERROR: file 'standard input' line 2: 3 fields where the header has 2.",
         "hint: the first line of " + in + " is a spreadsheet's delimiter line (sep=), not the header: remove it "
         "(tail -n +2 FILE | sna run ... --arcs -)"},
        {leadership + QStringList{sepCommunities}, "A,B,Weight\n1,2,1\n", "ERROR: column 'A' not found.",
         QStringLiteral("hint: the first line of file '%1' is a spreadsheet's delimiter line (sep=), not the header: "
                        "remove it (tail -n +2 FILE | sna run ... --communities -)").arg(sepCommunities)},
        // ... or a weight column when the header has the node columns only.
        {{"run", "NodeAnalysis", "--arcs", "-", "-q"}, "A,B\n1,2\n", "ERROR: column 'Weight' not found.",
         "hint: the header of " + in + " has the columns 'A', 'B' and no weight column: add one (weights above 0; 1 "
         "for every arc of an unweighted graph), named 'Weight' or with --set w=COLUMN"},
        // ... or the encoding when the header holds NUL bytes.
        {{"run", "NodeAnalysis", "--arcs", utf16, "-q"}, "", "ERROR: column 'A' not found.",
         QStringLiteral("hint: the header of file '%1' holds NUL bytes: the table looks like UTF-16 text; save it as "
                        "UTF-8 (iconv -f UTF-16 -t UTF-8)")
             .arg(utf16)},
        // A missing column of the community table names that table.
        {leadership + QStringList{communities, "--set", "communityID=Group"}, "A,B,Weight\n1,2,1\n",
         "ERROR: column 'Group' not found.",
         QStringLiteral("hint: the header of file '%1' has the columns 'A', 'Community'; "
                        "name the column with --set communityID=COLUMN").arg(communities)},
        // Fed as they stand: an identifier above maxNodeIdx, and identifiers
        // that are no 32-bit key.
        {{"run", "NodeAnalysis", "--arcs", "-", "-q", "--ids", "plain", "--set", "maxNodeIdx=1000"},
         "A,B,Weight\n1,2,1\n1,1001,1\n",
         "ERROR: column 'B' contains an invalid number '1001'.",
         "hint: the row at line 3 of " + in + "; '1001' is above maxNodeIdx (1000): use --ids dense to number any "
         "identifiers densely, or raise the limit with --set maxNodeIdx=N (N up to 4294967295)"},
        {{"run", "SignificanceLevel", "--arcs", "-", "-q", "--ids", "plain"}, "A,B,Weight\n33612345678,2,1\n",
         "ERROR: column 'A' contains an invalid number '33612345678'.",
         "hint: the row at line 2 of " + in + "; node identifiers are integers from 0 to maxNodeIdx (500000000): "
         "use --ids dense for any other identifiers (phone numbers, 64-bit numbers, names)"},
        {leadership + QStringList{namedNode, "--ids", "plain"}, "A,B,Weight\n1,2,1\n",
         "ERROR: column 'A' contains an invalid number 'bob'.",
         QStringLiteral("hint: the row at line 3 of file '%1'; node identifiers are integers from 0 to maxNodeIdx "
                        "(500000000): use --ids dense for any other identifiers (phone numbers, 64-bit numbers, "
                        "names)").arg(namedNode)},
        // Numbered densely, any identifier but an empty one goes.
        {{"run", "NodeAnalysis", "--arcs", "-", "-q", "--ids", "dense"}, "A,B,Weight\nann,bob,1\nbob,\"  \",1\n",
         "ERROR: column 'B' contains an invalid number '  '.",
         "hint: the row at line 3 of " + in + "; a node identifier is a text of 1 to 65535 bytes, blanks around it "
         "not counted"},
        // An empty cell is no identifier in any mode.
        {{"run", "NodeAnalysis", "--arcs", "-", "-q"}, "A,B,Weight\n,2,1\n",
         "ERROR: column 'A' contains an invalid number ''.",
         "hint: the row at line 2 of " + in + "; a node identifier is a text of 1 to 65535 bytes, blanks around it "
         "not counted"},
        // Value errors: the line of the row fed, counting the lines of a
        // quoted cell that holds line breaks.
        {{"run", "NodeAnalysis", "--arcs", "-", "-q"}, "A,B,Weight,Note\n1,2,1,\"two\nlines\"\n2,3,heavy,x\n",
         "ERROR: column 'Weight' contains an invalid number 'heavy'.",
         "hint: the row at line 4 of " + in + "; a weight is a decimal number of 0 or more, with a point before its decimals (2, 0.5, 1e-3)"},
        {{"run", "NodeAnalysis", "--arcs", "-", "-q"}, "A,B,Weight\r\n1,2,1\r\n2,3,-0.5\r\n",
         "ERROR: column 'Weight' contains a negative number '-0.5'.",
         "hint: the row at line 3 of " + in + "; weights are numbers of 0 or more"},
        {leadership + QStringList{badCommunity}, "A,B,Weight\n1,2,1\n",
         "ERROR: column 'Community' contains an invalid number 'x'.",
         QStringLiteral("hint: the row at line 3 of file '%1'; communities are integers from 0 to 4294967295")
             .arg(badCommunity)},
        {leadership + QStringList{inconsistent}, "A,B,Weight\n1,2,1\n",
         "ERROR: multiply defined && inconsistent community for node '2'.",
         QStringLiteral("hint: the row at line 4 of file '%1'; an earlier row gives node '2' another community")
             .arg(inconsistent)},
        // Leadership with no variant, in a full run and in a layout run.
        {{"run", "Leadership", "--arcs", "-", "--communities", communities, "-q"}, "A,B,Weight\n1,2,1\n",
         "ERROR: nothing to compute?",
         "hint: request at least one variant: --set algo1=1 ... --set algo6=1 (see: sna describe Leadership)"},
        {{"run", "Leadership", "--layout"}, "", "ERROR: nothing to compute?",
         "hint: request at least one variant: --set algo1=1 ... --set algo6=1 (see: sna describe Leadership)"},
    };
    for (const Case& c : cases) {
        const std::string what = c.args.join(' ').toStdString();
        const apptest::Result r = run(c.args, c.input);
        EXPECT_EQ(r.status, 1) << what;
        EXPECT_EQ(r.errLines(), QStringList({c.message, c.hint})) << what << "\n" << r.err;
        EXPECT_EQ(r.out, "") << what;
    }
}

TEST(AppHints, JsonLogLinesCarryLevelTextAndTime)
{
    // Progress lines, the message and its hint: one JSON object per line.
    const apptest::Result r =
        run({"--log-format", "json", "run", "NodeAnalysis", "--arcs", "-", "--ids", "plain"}, "A,B,Weight\n1,2,1\n2,x,1\n");
    EXPECT_EQ(r.status, 1);
    const QStringList lines = r.errLines();
    ASSERT_EQ(lines.size(), 4) << r.err;
    const QStringList texts = {"Setup before loading graph...", "ERROR: column 'B' contains an invalid number 'x'.",
                               "hint: the row at line 3 of standard input; node identifiers are integers from 0 to "
                               "maxNodeIdx (500000000): use --ids dense for any other identifiers (phone numbers, "
                               "64-bit numbers, names)",
                               "sna: run summary: run failed, 2 rows read"};
    const int levels[] = {4, 1, 1, 4};
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(lines[i].toUtf8(), &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << lines[i].toStdString();
        const QJsonObject o = doc.object();
        EXPECT_EQ(o.keys(), QStringList({"level", "text", "time"}));
        EXPECT_EQ(o.value("level").toInt(), levels[i]);
        if (i < 3)
            EXPECT_EQ(o.value("text").toString(), texts[i]);
        else
            EXPECT_TRUE(o.value("text").toString().startsWith(texts[i] + "; time read ")) << lines[i].toStdString();
        EXPECT_TRUE(QDateTime::fromString(o.value("time").toString(), Qt::ISODateWithMs).isValid());
        EXPECT_TRUE(o.value("time").toString().endsWith('Z'));
    }
    // Texts with quotes, backslashes, line breaks and control bytes stay
    // one line of valid JSON; sna's own error lines are JSON too.
    const apptest::Result q = run({"run", "NodeAnalysis", "--arcs", "-", "-q", "--ids", "plain", "--log-format", "json"},
                                  "A,B,Weight\n\"a\"\"\\\n\x01\",2,1\n");
    ASSERT_EQ(q.errLines().size(), 2) << q.err;
    EXPECT_EQ(QJsonDocument::fromJson(q.errLines()[0].toUtf8()).object().value("text").toString(),
              QStringLiteral("ERROR: column 'A' contains an invalid number 'a\"\\\n\x01'."));
    // So are the messages that quote a node numbered densely, with the
    // user's identifier put back, and the hint after them.
    const apptest::Result d = run({"run", "NodeAnalysis", "--arcs", "-", "-q", "--ids", "dense", "--log-format", "json"},
                                  "A,B,Weight\n\"a\"\"\\\n\x01\",b,1\nb,\"a\"\"\\\n\x01\",2\n");
    ASSERT_EQ(d.errLines().size(), 2) << d.err;
    EXPECT_EQ(QJsonDocument::fromJson(d.errLines()[0].toUtf8()).object().value("text").toString(),
              QStringLiteral("Error: Arc(b,a\"\\\n\x01) is duplicated"));
    EXPECT_TRUE(QJsonDocument::fromJson(d.errLines()[1].toUtf8()).object().value("text").toString().startsWith(
        "hint: the arc table holds this pair of nodes more than once"))
        << d.err;
    const apptest::Result u = run({"--log-format", "json", "run", "SignificanceLevel"});
    EXPECT_EQ(u.status, 2);
    EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(u.err)).object().value("text").toString(),
              "sna: run needs --arcs FILE (or --layout for the output layout only)");
}

// A spool that cannot be written (a file size limit here, a full disk for a
// user): the operator's message, then the working directory and --workdir.
TEST(AppHints, ASpoolFaultNamesTheWorkingDirectory)
{
    QTemporaryDir work, outDir;
    apptest::ChildSetup setup;
    // 64 blocks of 512 bytes: far less than the spool of 130,000 arcs.
    setup.launcher = {"/bin/sh", "-c", "ulimit -f 64 && exec \"$0\" \"$@\""};
    apptest::Child child(QStringList{"run", "NodeAnalysis", "--arcs", "rmat:14:8", "--workdir", work.path(), "--out",
                                     outDir.filePath("out.csv"), "-q"},
                         setup);
    child.closeInput();
    const apptest::Result r = child.wait();
    EXPECT_EQ(r.status, 1) << r.err;
    const QStringList lines = r.errLines();
    ASSERT_EQ(lines.size(), 2) << r.err;
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("ERROR: temporary file '%1/").arg(work.path())) &&
                lines[0].endsWith(QStringLiteral(": cannot write (File too large)")))
        << lines[0].toStdString();
    EXPECT_EQ(lines[1], QStringLiteral("hint: the arcs' spool (16 bytes per arc) goes to the working directory '%1': "
                                       "choose one with room and write permission with --workdir DIR")
                            .arg(work.path()));
    EXPECT_FALSE(QFile::exists(outDir.filePath("out.csv")));
}

// A column the operator reads that the header names more than once: the run
// reads the first and says so (also with --quiet), after a good run as after
// a failed one, for either table.
TEST(AppHints, ARepeatedColumnNameIsWarnedOf)
{
    QTemporaryDir dir;
    const QString arcs = writeFile(dir.filePath("arcs.csv"), "A,B,Weight,Weight\n1,2,1,5\n");
    const QString comm = writeFile(dir.filePath("comm.csv"), "A,Community,A,A\n1,1,x,y\n2,1,x,y\n");
    const apptest::Result na = run({"run", "NodeAnalysis", "--arcs", arcs, "-q"});
    EXPECT_EQ(na.status, 0) << na.err;
    EXPECT_EQ(na.out.substr(na.out.find('\n') + 1), "1,0,0,0,0,1,1.0\n2,0,0,0,0,1,1.0\n");
    EXPECT_EQ(na.errLines(), QStringList({QStringLiteral("sna: warning: the header of file '%1' names 'Weight' twice; "
                                                         "the run read the first of them (column 3)")
                                              .arg(arcs)}));
    const apptest::Result ld = run({"run", "Leadership", "--arcs", "-", "--communities", comm, "--set", "algo1=1", "-q"},
                                   "A,B,Weight\n1,2,1\n");
    EXPECT_EQ(ld.status, 0) << ld.err;
    EXPECT_EQ(ld.errLines(), QStringList({QStringLiteral("sna: warning: the header of file '%1' names 'A' 3 times; the "
                                                         "run read the first of them (column 1)")
                                              .arg(comm)}));
    const apptest::Result plain = run({"run", "NodeAnalysis", "--arcs", "-", "-q"}, "A,B,Weight,A2\n1,2,1,3\n");
    EXPECT_EQ(plain.errLines(), QStringList());
}
