// The run summary of sna run: one progress line at the end of every run
// with the rows read, the arcs accepted, the rows dropped and why, the
// nodes, the components when computed, the time per phase and the peak
// memory; hidden by --quiet, absent from a layout run.
#include "tests/AppProcess.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using apptest::fixture;
using apptest::run;

namespace {

// The summary line with its measured numbers (seconds, MiB) masked.
std::string maskedSummary(const apptest::Result& r)
{
    QStringList lines = r.errLines();
    if (lines.isEmpty())
        return std::string();
    QString line = lines.last();
    line.replace(QRegularExpression("\\b\\d+\\.\\d{3} s\\b"), "T s");
    line.replace(QRegularExpression("peak memory \\d+\\.\\d MiB$"), "peak memory M MiB");
    return line.toStdString();
}

}  // namespace

TEST(AppSummary, CountsWhatTheRunRead)
{
    QTemporaryDir dir;
    const QString communities = apptest::writeFile(dir.filePath("c.csv"), "A,Community\n1,1\n2,1\n3,2\n4,2\n9,3\n");
    const QString allPhases = "; time read T s, load T s, compute T s, write T s; peak memory M MiB";
    struct Case {
        QStringList args;
        std::string input;
        int status;
        QString summary;
    };
    const std::vector<Case> cases = {
        // Weight 0 (also written -0 and 0e3) and NaN rows are dropped, nodes
        // of dropped rows only are none.
        {{"run", "NodeAnalysis", "--arcs", "-"}, "A,B,Weight\n1,2,0\n2,3,nan\n3,4,1\n4,5,2.5\n7,8,-0\n8,9,0e3\n5,3,1\n",
         0, "sna: run summary: 7 rows read, 3 arcs accepted, 4 rows dropped (weight 0: 3, weight NaN: 1), 3 nodes" +
                allPhases},
        // Two rows per arc in the output, one node per run of identifiers.
        {{"run", "SignificanceLevel", "--arcs", fixture("triangle_tail.csv")}, "", 0,
         "sna: run summary: 4 rows read, 4 arcs accepted, 0 rows dropped, 4 nodes" + allPhases},
        // The community rows, and the components the operator computed.
        {{"run", "Leadership", "--arcs", "-", "--communities", communities, "--set", "algo1=1", "--set",
          "separateDisconnectedComponents=1"},
         "A,B,Weight\n1,2,1\n3,4,1\n", 0,
         "sna: run summary: 2 rows read, 5 community rows read, 2 arcs accepted, 0 rows dropped, 4 nodes, "
         "2 components" + allPhases},
        // Merged: a repeated pair and a self-loop dropped besides weight 0
        // and NaN, a repeat of weight 0 counted once (as weight 0).
        {{"run", "NodeAnalysis", "--arcs", "-", "--merge", "sum"},
         "A,B,Weight\n1,2,1\n2,1,2\n3,3,1\n1,2,0\n2,3,nan\n3,4,1\n", 0,
         "sna: run summary: 6 rows read, 2 arcs accepted, 4 rows dropped (weight 0: 1, weight NaN: 1, merged: 1, "
         "self-loops: 1), 4 nodes" + allPhases},
        // Nodes counted by their dense numbers, before the names come back.
        {{"run", "SignificanceLevel", "--arcs", "-", "--ids", "dense"}, "A,B,Weight\nann,bob,1\nbob,cy,1\ncy,ann,1\n",
         0, "sna: run summary: 3 rows read, 3 arcs accepted, 0 rows dropped, 3 nodes" + allPhases},
        {{"run", "SignificanceLevel", "--arcs", "-"}, "A,B,Weight\n", 0,
         "sna: run summary: 0 rows read, 0 arcs accepted, 0 rows dropped, 0 nodes" + allPhases},
        // A failed run: what it reached.
        {{"run", "SignificanceLevel", "--arcs", "-", "--ids", "plain"}, "A,B,Weight\n1,2,1\n2,3,0\n3,x,1\n4,5,1\n", 1,
         "sna: run summary: run failed, 3 rows read; time read T s; peak memory M MiB"},
        {{"run", "SignificanceLevel", "--arcs", fixture("duplicated_arc.csv")}, "", 1,
         "sna: run summary: run failed, 2 rows read, 2 arcs accepted, 0 rows dropped; time read T s, load T s; "
         "peak memory M MiB"},
    };
    for (const Case& c : cases) {
        const apptest::Result r = run(c.args, c.input);
        EXPECT_EQ(r.status, c.status) << c.args.join(' ').toStdString() << r.err;
        EXPECT_EQ(maskedSummary(r), c.summary.toStdString()) << r.err;
    }
}

TEST(AppSummary, QuietAndLayoutRunsShowNone)
{
    apptest::Result r = run({"run", "SignificanceLevel", "--arcs", fixture("triangle_tail.csv"), "-q"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    r = run({"run", "SignificanceLevel", "--layout"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
}
