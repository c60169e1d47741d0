// Parameter values on sna's command line: what --set refuses beyond the
// parameter's type (text no document can hold, an ncut the operator leaves
// undefined), what it accepts because the operator defines it, the warning
// for a maxNodeIdx that the loader reads as a smaller one, and documents
// that read back every accepted value byte for byte.
#include "tests/AppProcess.h"

#include "host/XMLNode.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using apptest::run;
using apptest::runBytes;

namespace {

QString documentAttribute(const QString& path, const char* attribute)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("<no document>");
    QString error;
    const XMLNode root = XMLNode::parseString(QString::fromUtf8(f.readAll()), &error);
    if (root.isNull() || root.nChildNode() != 1)
        return QStringLiteral("<not well-formed: %1>").arg(error);
    return root.getChildNode(0).getAttribute(attribute).value_or(QStringLiteral("<absent>"));
}

TEST(AppParameterValues, SetRefusesWhatTheOperatorLeavesUndefinedOrNoDocumentHolds)
{
    QTemporaryDir dir;
    const std::string doc = dir.filePath("x.xml").toStdString();
    const QString tail = QStringLiteral(", which a document cannot hold (tab, newline and carriage return are allowed)");
    struct Case {
        std::string set;
        QString message;
    } cases[] = {
        {"ncut=0", "sna: value '0' for parameter 'ncut' is out of range (1 to 2147483647 accepted)"},
        {"ncut=-7", "sna: value '-7' for parameter 'ncut' is out of range (1 to 2147483647 accepted)"},
        {"NCUT= -2147483648 ", "sna: value '-2147483648' for parameter 'ncut' is out of range (1 to 2147483647 accepted)"},
        {"w=a\x01" "b", "sna: the value for parameter 'w' holds the control character U+0001" + tail},
        {"a=\x1b[31mred", "sna: the value for parameter 'a' holds the control character U+001B" + tail},
        {"w=del\x7f", "sna: the value for parameter 'w' holds the control character U+007F" + tail},
        {"w=c1\xc2\x85", "sna: the value for parameter 'w' holds the control character U+0085" + tail},
        {"w=\xef\xbf\xbf", "sna: the value for parameter 'w' holds the control character U+FFFF" + tail},
        {"w=i\xe9", "sna: the value for parameter 'w' is not valid UTF-8"},
        {"w=\xed\xa0\x80", "sna: the value for parameter 'w' is not valid UTF-8"},  // a surrogate
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set);
        const apptest::Result r = runBytes({"save", "NodeAnalysis", "--set", c.set, "--doc", doc});
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_EQ(r.errLines(), QStringList{c.message});
        EXPECT_FALSE(QFile::exists(QString::fromStdString(doc)));
    }
    // A document's ncut is read as the operator reads it: 0 runs.
    {
        QFile f(QString::fromStdString(doc));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<MorvelinDocument><ActionItem type='NodeAnalysis' ncut='0'/></MorvelinDocument>");
    }
    const apptest::Result r = run({"run", "NodeAnalysis", "--doc", QString::fromStdString(doc), "--arcs", "-", "-q"},
                                  "A,B,Weight\n1,2,1\n2,3,1\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
}

// Values the operators define stay accepted, also where the editor's spin
// box offers none of them.
TEST(AppParameterValues, SetAcceptsWhatTheOperatorDefines)
{
    const std::string arcs = "A,B,Weight\n1,2,1\n2,3,2\n3,1,1\n3,4,1\n";
    struct Case {
        QString op, set, column;
    } cases[] = {
        {"Leadership", "maxNIteration=0", "Leadership_(1)"},
        {"Leadership", "maxNIteration=-5", "Leadership_(1)"},
        {"NodeAnalysis", "ncut=1", "CoreNumber_weighted"},
        {"NodeAnalysis", "ncut=9", "CoreNumber_weighted"},
        {"NodeAnalysis", "ncpu=-3", "CoreNumber_weighted"},
    };
    QTemporaryDir dir;
    const QString communities = dir.filePath("c.csv");
    {
        QFile f(communities);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("A,Community\n1,1\n2,1\n3,2\n4,2\n");
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set.toStdString());
        QStringList args = {"run", c.op, "--set", c.set, "--arcs", "-", "-q"};
        if (c.op == QLatin1String("Leadership"))
            args << "--set" << "algo1=1" << "--communities" << communities;
        const apptest::Result r = run(args, arcs);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_NE(r.out.find(c.column.toStdString()), std::string::npos) << r.out;
        if (c.set.startsWith("maxNIteration")) {
            // No iteration: every node keeps its start value 1.
            EXPECT_EQ(r.out, "id,Leadership_(1)\n1,1.0\n2,1.0\n3,1.0\n4,1.0\n");
        }
    }
}

// A maxNodeIdx above the signed range is read as 2147483647: one warning
// line says so, from --set or from the document, and the run goes on.
TEST(AppParameterValues, MaxNodeIdxAboveTheSignedRangeWarnsOnce)
{
    const QString warning = "sna: warning: maxNodeIdx %1 is above 2147483647 and is read as 2147483647";
    QTemporaryDir dir;
    const QString doc = dir.filePath("s.xml");
    apptest::Result r = run({"save", "SignificanceLevel", "--set", "maxNodeIdx=4294967295", "--doc", doc});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.errLines(), QStringList{warning.arg("4294967295")});
    EXPECT_EQ(documentAttribute(doc, "maxNodeIdx"), "4294967295");
    r = run({"run", "SignificanceLevel", "--doc", doc, "--set", "maxNodeIdx=2147483648", "--arcs", "-", "-q"},
            "A,B,Weight\n7,1,1\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.errLines(), QStringList{warning.arg("2147483648")});
    EXPECT_EQ(r.out, "A,B,Weight,significanceLevel\n1,7,1.0,0.0\n7,1,1.0,0.0\n");
    r = run({"run", "SignificanceLevel", "--doc", doc, "--layout"});
    EXPECT_EQ(r.errLines(), QStringList{warning.arg("4294967295")});
    for (const char* quiet : {"maxNodeIdx=2147483647", "maxNodeIdx=0"}) {
        r = run({"run", "SignificanceLevel", "--set", quiet, "--layout"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "") << quiet;
    }
}

// Every value that --set accepts is in the saved document as it was given:
// read by any XML reader, by sna itself, and in force in a run.
TEST(AppParameterValues, SavedDocumentsReadBackEveryAcceptedValue)
{
    const std::string values[] = {
        "it's",          "say \"hi\"",         "<tag attr='1'>",   "a & b &amp; c",  "x > y",
        "]]>",           "&#10; as text",      "tab\there",        "line\nbreak",    "cr\rlf\r\n",
        "\n\t\r",        "  blanks around  ", "",                 "a=b=c",          "back\\slash",
        "%1 %2 %%",      "caf\xc3\xa9",        "\xe4\xb8\xad\xe6\x96\x87", "\xf0\x9f\x98\x80 emoji",
        "nbsp\xc2\xa0",  "line\xe2\x80\xa8sep",
    };
    QTemporaryDir dir;
    const std::string doc = dir.filePath("sl.xml").toStdString();
    for (const std::string& value : values) {
        SCOPED_TRACE(value);
        apptest::Result r = runBytes({"save", "SignificanceLevel", "--set", "w=" + value, "--doc", doc});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(documentAttribute(QString::fromStdString(doc), "w").toStdString(), value);
        // sna reads it back: as the column name it finds in a table, and in
        // the output header.
        std::string header = "\"" + value + "\"";
        for (size_t at = 1; (at = header.find('"', at)) < header.size() - 1; at += 2)
            header.insert(at, 1, '"');
        r = runBytes({"run", "SignificanceLevel", "--doc", doc, "--arcs", "-", "-q"},
                     "A,B," + header + "\n1,2,3\n");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("\n1,2,3.0,0.0\n"), std::string::npos) << r.out;
    }
}

}  // namespace
