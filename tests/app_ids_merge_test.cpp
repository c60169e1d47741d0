// sna run --ids and --merge, end to end: any node identifier through all
// three operators (the output holds the user's identifiers and the measures
// of the same graph numbered by hand), the same bytes as --ids plain on
// tables it accepts, every merge rule against the table merged by hand, the
// operator's messages with the user's identifiers, and the hints after them.
#include "tests/AppProcess.h"

#include "reference/RmatGenerator.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <thread>
#include <map>
#include <string>
#include <vector>

using apptest::run;

namespace {

QString repoFile(const char* name) { return QStringLiteral(SNA_SOURCE_DIR "/") + name; }

QString writeFile(const QTemporaryDir& dir, const char* name, const std::string& text)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(text.data(), qint64(text.size()));
    return path;
}

struct Arc {
    std::string a, b, w;
};

std::string quoted(const std::string& cell)
{
    if (cell.find_first_of(",\"\n\r") == std::string::npos)
        return cell;
    // Quoted, each inner quote doubled.
    std::string out = "\"";
    size_t at = 0;
    for (size_t q; (q = cell.find('"', at)) != std::string::npos; at = q + 1)
        out.append(cell, at, q + 1 - at).push_back('"');
    return out.append(cell, at, std::string::npos) + "\"";
}

std::string table(const std::vector<Arc>& arcs, const std::string& header = "A,B,Weight")
{
    std::string text = header + "\n";
    for (const Arc& arc : arcs)
        text += quoted(arc.a) + "," + quoted(arc.b) + "," + arc.w + "\n";
    return text;
}

// The first `columns` fields of every data line of a plain run's output,
// node numbers, replaced by names[number].
std::string renamed(const std::string& output, int columns, const std::vector<std::string>& names)
{
    std::string out;
    size_t pos = output.find('\n') + 1;
    out = output.substr(0, pos);
    while (pos < output.size()) {
        const size_t end = output.find('\n', pos);
        std::string line = output.substr(pos, end - pos);
        std::string rebuilt;
        size_t at = 0;
        for (int c = 0; c < columns; ++c) {
            const size_t comma = line.find(',', at);
            rebuilt += quoted(names[std::stoul(line.substr(at, comma - at))]) + ",";
            at = comma + 1;
        }
        out += rebuilt + line.substr(at) + "\n";
        pos = end + 1;
    }
    return out;
}

int nodeColumns(const char* op) { return std::string(op) == "SignificanceLevel" ? 2 : 1; }

const QString kPairHint = QStringLiteral(
    "hint: the arc table holds this pair of nodes more than once (in one direction or both); "
    "--merge sum|max|min|count|first makes one arc of the rows of each pair");
const QString kLoopHint = QStringLiteral(
    "hint: a row of the arc table joins a node to itself; --merge sum|max|min|count|first drops such rows");

}  // namespace

TEST(AppIdsMerge, AnyIdentifierThroughAllOperators)
{
    // Phone numbers above 2^32, a 64-bit account number, names with a
    // comma, a quote and UTF-8. One text identifier makes the byte order
    // of the texts the node order, so the hand numbering sorts the texts.
    const std::vector<std::string> ids = {"33612345678", "18446744073709551557", "alice", "Zo\xc3\xa9",
                                          "x,y",         "say \"hi\"",           "4",     "10"};
    const std::vector<std::pair<int, int>> pairs = {{0, 1}, {1, 2}, {2, 0}, {2, 3}, {3, 4}, {4, 5},
                                                    {5, 3}, {5, 6}, {6, 7}, {7, 0}, {1, 5}, {3, 0}};
    std::vector<std::string> sorted = ids;
    std::sort(sorted.begin(), sorted.end());
    std::map<std::string, int> number;
    for (size_t i = 0; i < sorted.size(); ++i)
        number[sorted[i]] = int(i);

    std::vector<Arc> named, numbered;
    for (size_t k = 0; k < pairs.size(); ++k) {
        const std::string w = std::to_string(k % 4 + 1) + ".5";
        const std::string& a = ids[size_t(pairs[k].first)];
        const std::string& b = ids[size_t(pairs[k].second)];
        named.push_back({" " + a, b, w});  // blanks around a cell are no part of the identifier
        numbered.push_back({std::to_string(number[a]), std::to_string(number[b]), w});
    }
    std::string namedCommunities = "A,Community\n", numberedCommunities = "A,Community\n";
    for (const std::string& id : ids) {
        namedCommunities += quoted(id) + "," + std::to_string(number[id] % 3) + "\n";
        numberedCommunities += std::to_string(number[id]) + "," + std::to_string(number[id] % 3) + "\n";
    }
    namedCommunities += "nobody,not a number\n";  // no node of the arcs: skipped whole

    QTemporaryDir dir;
    const QString namedArcs = writeFile(dir, "named.csv", table(named));
    const QString numberedArcs = writeFile(dir, "numbered.csv", table(numbered));
    const QString namedComm = writeFile(dir, "named.comm.csv", namedCommunities);
    const QString numberedComm = writeFile(dir, "numbered.comm.csv", numberedCommunities);

    for (const char* op : {"NodeAnalysis", "SignificanceLevel", "Leadership"}) {
        QStringList extra;
        if (std::string(op) == "Leadership")
            extra = {"--set", "algo1=1", "--set", "algo3=1", "--set", "algo5=1"};
        const apptest::Result plain =
            run(QStringList({"run", op, "--arcs", numberedArcs, "--ids", "plain", "-q"}) + extra +
                (extra.isEmpty() ? QStringList() : QStringList({"--communities", numberedComm})));
        ASSERT_EQ(plain.status, 0) << op << plain.err;
        for (const char* mode : {"auto", "dense"}) {
            const apptest::Result r =
                run(QStringList({"run", op, "--arcs", namedArcs, "--ids", mode, "-q"}) + extra +
                    (extra.isEmpty() ? QStringList() : QStringList({"--communities", namedComm})));
            EXPECT_EQ(r.status, 0) << op << r.err;
            EXPECT_EQ(r.err, "") << op;
            EXPECT_EQ(r.out, renamed(plain.out, nodeColumns(op), sorted)) << op << " " << mode;
        }
    }
}

TEST(AppIdsMerge, SameBytesAsPlainOnTablesPlainAccepts)
{
    // The examples (dense identifiers: auto feeds them as keys) and an R-MAT
    // graph with identifiers spread up to about 2^26 (sparse: auto numbers
    // them densely); communities from the identifiers for Leadership.
    QTemporaryDir dir;
    std::string generated = "A,B,Weight\n", generatedComm = "A,Community\n";
    std::map<uint32_t, bool> nodes;
    for (const reference::Arc& arc : reference::generateRmat(3, 11, 6)) {
        generated += std::to_string(arc.a * 4099u) + "," + std::to_string(arc.b * 4099u) + "," +
                     std::to_string(arc.weight % 7 + 1) + "\n";
        nodes[arc.a] = nodes[arc.b] = true;
    }
    for (const auto& [id, unused] : nodes)
        generatedComm += std::to_string(id * 4099u) + "," + std::to_string(id % 5) + "\n";
    struct Graph {
        QString arcs, communities;
    };
    const std::vector<Graph> graphs = {
        {repoFile("examples/football.csv"), repoFile("examples/football.communities.csv")},
        {repoFile("examples/lesmis.csv"), QString()},
        {repoFile("examples/netscience.csv"), QString()},
        {writeFile(dir, "rmat.csv", generated), writeFile(dir, "rmat.comm.csv", generatedComm)},
    };
    for (const Graph& g : graphs) {
        for (const char* op : {"NodeAnalysis", "SignificanceLevel", "Leadership"}) {
            const bool leadership = std::string(op) == "Leadership";
            if (leadership && g.communities.isEmpty())
                continue;
            QStringList args = {"run", op, "--arcs", g.arcs, "-q"};
            if (leadership)
                args << "--communities" << g.communities << "--set" << "algo2=1" << "--set" << "algo6=1";
            const apptest::Result plain = run(args + QStringList({"--ids", "plain"}));
            ASSERT_EQ(plain.status, 0) << plain.err;
            for (const char* mode : {"auto", "dense"}) {
                const apptest::Result r = run(args + QStringList({"--ids", mode}));
                EXPECT_EQ(r.status, 0) << r.err;
                EXPECT_TRUE(r.out == plain.out) << op << " " << mode << " " << g.arcs.toStdString();
            }
        }
    }
}

// --ids auto reads digits with leading zeros as their number, as --ids plain
// reads them: a table whose identifiers carry zeros in some rows and not in
// others gives plain's bytes, from a file (decided before the run, plain
// for the football graph, dense for the sparse R-MAT one), from a pipe (the
// feed decides) and merged; the run says how it read them. --ids dense keeps
// the texts: 007 and 7 are two nodes there.
TEST(AppIdsMerge, LeadingZerosAreReadAsPlainReadsThem)
{
    const auto padded = [](const std::string& text) {
        std::string out = text.substr(0, text.find('\n') + 1);
        int cell = 0;
        for (size_t at = out.size(); at < text.size(); ++cell) {
            const size_t comma = text.find(',', at);
            const size_t line = text.find('\n', at);
            out += std::string(size_t(cell % 3), '0') + text.substr(at, comma - at) + ",";
            out += std::string(size_t((cell + 1) % 3), '0') + text.substr(comma + 1, line + 1 - comma - 1);
            at = line + 1;
        }
        return out;
    };
    QTemporaryDir dir;
    std::string generated = "A,B,Weight\n";
    for (const reference::Arc& arc : reference::generateRmat(3, 11, 6))
        generated += std::to_string(arc.a * 4099u) + "," + std::to_string(arc.b * 4099u) + ",1\n";
    QFile football(repoFile("examples/football.csv"));
    ASSERT_TRUE(football.open(QIODevice::ReadOnly));
    const std::vector<std::string> tables = {padded(football.readAll().toStdString()), padded(generated)};
    for (size_t t = 0; t < tables.size(); ++t) {
        SCOPED_TRACE(t);
        const QString path = writeFile(dir, "padded.csv", tables[t]);
        ASSERT_NE(tables[t].find("\n00"), std::string::npos);
        const QStringList na = {"run", "NodeAnalysis", "-q"};
        const apptest::Result plain = run(na + QStringList({"--arcs", path, "--ids", "plain"}));
        ASSERT_EQ(plain.status, 0) << plain.err;
        EXPECT_EQ(run(na + QStringList({"--arcs", path})).out, plain.out);
        EXPECT_EQ(run(na + QStringList({"--arcs", "-"}), tables[t]).out, plain.out);
        const apptest::Result merged = run(na + QStringList({"--arcs", path, "--merge", "first"}));
        EXPECT_EQ(merged.out, run(na + QStringList({"--arcs", path, "--merge", "first", "--ids", "plain"})).out);
        EXPECT_EQ(merged.out, plain.out);
        if (t == 0) {
            // The communities, written without zeros, name the same nodes.
            const QStringList ld = {"run", "Leadership", "--arcs", path, "--communities",
                                    repoFile("examples/football.communities.csv"), "--set", "algo1=1", "-q"};
            const apptest::Result leaders = run(ld);
            EXPECT_EQ(leaders.status, 0) << leaders.err;
            EXPECT_EQ(leaders.out, run(ld + QStringList({"--ids", "plain"})).out);
        }
    }
    // Sparse, so numbered densely: the community table's cells are read the
    // same way.
    const QString sparseArcs = writeFile(dir, "sparse.csv", "A,B,Weight\n1,4000000,1\n04000000,0009,2\n9,1,1\n");
    const QString sparseComm = writeFile(dir, "sparse.comm.csv", "A,Community\n0001,1\n4000000,1\n9,2\n");
    const QStringList sparseRun = {"run", "Leadership", "--arcs", sparseArcs, "--communities", sparseComm,
                                   "--set", "algo4=1", "-q"};
    const apptest::Result sparse = run(sparseRun);
    EXPECT_EQ(sparse.status, 0) << sparse.err;
    EXPECT_EQ(sparse.out, run(sparseRun + QStringList({"--ids", "plain"})).out);
    EXPECT_EQ(sparse.out.substr(0, 20), "id,Leadership_(4)\n1,");

    // The run says so (not with --ids plain, which the user asked for).
    const QString small = writeFile(dir, "small.csv", "A,B,Weight\n1,2,1\n007,8,1\n7,2,1\n");
    const QString note = QStringLiteral("sna: identifiers with leading zeros were read as numbers, as --ids plain "
                                        "reads them ('007' is node 7); --ids dense keeps them as written");
    for (const QStringList& extra : {QStringList({"--arcs", small}), QStringList({"--arcs", small, "--merge", "sum"}),
                                     QStringList({"--arcs", "-"})}) {
        const apptest::Result r = run(QStringList({"run", "NodeAnalysis"}) + extra, "A,B,Weight\n1,2,1\n007,8,1\n7,2,1\n");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(r.errLines().contains(note)) << extra.join(' ').toStdString() << "\n" << r.err;
        EXPECT_EQ(r.out.substr(r.out.find('\n') + 1, 2), "1,");
    }
    EXPECT_FALSE(run({"run", "NodeAnalysis", "--arcs", small, "--ids", "plain"}).errLines().contains(note));
    const apptest::Result dense = run({"run", "NodeAnalysis", "--arcs", small, "--ids", "dense", "-q"});
    EXPECT_EQ(dense.status, 0) << dense.err;
    EXPECT_NE(dense.out.find("\n007,"), std::string::npos) << dense.out;
    EXPECT_NE(dense.out.find("\n7,"), std::string::npos) << dense.out;
}

TEST(AppIdsMerge, EveryMergeRuleEqualsTheTableMergedByHand)
{
    // Calls between phone numbers, in both directions and repeated, with
    // rows the operator drops (weight 0, nan) and a self-loop.
    const std::vector<Arc> calls = {
        {"33600000001", "33600000002", "3"},   {"33600000002", "33600000001", "0.5"},
        {"33600000002", "33600000003", "2"},   {"33600000001", "33600000002", "4"},
        {"33600000003", "33600000003", "9"},   {"33600000003", "33600000001", "1"},
        {"33600000002", "33600000003", "0"},   {"33600000001", "33600000003", "nan"},
        {"33600000004", "33600000003", "7.25"}, {"33600000003", "33600000002", "2"},
    };
    // Pairs in the order of first rows: {1,2}, {2,3}, {3,1}, {4,3}.
    const std::vector<std::pair<const char*, std::vector<const char*>>> rules = {
        {"sum", {"7.5", "4", "1", "7.25"}},   {"max", {"4", "2", "1", "7.25"}}, {"min", {"0.5", "2", "1", "7.25"}},
        {"count", {"3", "2", "1", "1"}},      {"first", {"3", "2", "1", "7.25"}},
    };
    QTemporaryDir dir;
    const QString callsPath = writeFile(dir, "calls.csv", table(calls));
    for (const auto& [rule, weights] : rules) {
        const std::vector<Arc> byHand = {{"33600000001", "33600000002", weights[0]},
                                         {"33600000002", "33600000003", weights[1]},
                                         {"33600000003", "33600000001", weights[2]},
                                         {"33600000004", "33600000003", weights[3]}};
        const QString handPath = writeFile(dir, "hand.csv", table(byHand));
        for (const char* op : {"SignificanceLevel", "NodeAnalysis"}) {
            const apptest::Result hand = run({"run", op, "--arcs", handPath, "-q"});
            ASSERT_EQ(hand.status, 0) << hand.err;
            const apptest::Result r = run({"run", op, "--arcs", callsPath, "--merge", rule, "-q"});
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(r.out, hand.out) << op << " --merge " << rule;
        }
    }
    // With identifiers fed as they stand too.
    const apptest::Result r = run({"run", "SignificanceLevel", "--arcs", "-", "--ids", "plain", "--merge", "max", "-q"},
                                  "A,B,Weight\n1,2,1\n2,1,5\n2,2,1\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "A,B,Weight,significanceLevel\n1,2,5.0,0.0\n2,1,5.0,0.0\n");
}

TEST(AppIdsMerge, ANameAfterNumbersOrdersEveryIdentifierByItsText)
{
    // Phone numbers read as numbers until a name comes: from then on every
    // identifier is a text, so the run equals the table numbered by hand in
    // byte order ("33..." before "alice"), merged or not, the name first or last.
    const std::vector<std::string> names = {"33600000001", "33600000002", "33600000003", "4000000000", "alice"};
    const std::vector<Arc> numbered = {{"0", "1", "3"}, {"1", "2", "2"}, {"3", "2", "1.5"}, {"4", "1", "2"}};
    struct Case {
        const char* name;
        std::vector<Arc> arcs;
        QStringList args;
    };
    const std::vector<Case> cases = {
        {"name last",
         {{"33600000001", "33600000002", "3"}, {"33600000002", "33600000003", "2"},
          {"4000000000", "33600000003", "1.5"}, {"alice", "33600000002", "2"}},
         {}},
        {"name first",
         {{"alice", "33600000002", "2"}, {"33600000001", "33600000002", "3"}, {"33600000002", "33600000003", "2"},
          {"4000000000", "33600000003", "1.5"}},
         {}},
        {"name last, merged",
         {{"33600000001", "33600000002", "1"}, {"33600000002", "33600000003", "2"}, {"33600000002", "33600000001", "2"},
          {"4000000000", "33600000003", "1.5"}, {"33600000003", "33600000003", "5"}, {"alice", "33600000002", "2"}},
         {"--merge", "sum"}},
    };
    for (const char* op : {"SignificanceLevel", "NodeAnalysis"}) {
        const apptest::Result plain = run({"run", op, "--arcs", "-", "--ids", "plain", "-q"}, table(numbered));
        ASSERT_EQ(plain.status, 0) << plain.err;
        for (const Case& c : cases) {
            // The hand-numbered table fed in this case's row order.
            const apptest::Result hand =
                c.name == std::string("name first")
                    ? run({"run", op, "--arcs", "-", "--ids", "plain", "-q"},
                          table({numbered[3], numbered[0], numbered[1], numbered[2]}))
                    : plain;
            const apptest::Result r = run(QStringList{"run", op, "--arcs", "-", "--ids", "dense", "-q"} + c.args,
                                          table(c.arcs));
            EXPECT_EQ(r.status, 0) << c.name << r.err;
            EXPECT_EQ(r.out, renamed(hand.out, nodeColumns(op), names)) << op << " " << c.name;
        }
    }
}

TEST(AppIdsMerge, MessagesQuoteTheUsersIdentifiers)
{
    QTemporaryDir dir;
    const QString comm = dir.filePath("c.csv");
    struct Case {
        const char* name;
        std::string arcs;
        std::string communities;  // Leadership when not empty
        QStringList lines;
        QStringList args;
    };
    const std::vector<Case> cases = {
        {"pair twice", "A,B,Weight\nalice,bob,1\nbob,alice,2\n", "",
         {"Error: Arc(bob,alice) is duplicated", kPairHint}, {}},
        {"pair twice, plain", "A,B,Weight\n5,9,1\n9,5,2\n", "", {"Error: Arc(9,5) is duplicated", kPairHint}, {"--ids", "plain"}},
        {"phone numbers", "A,B,Weight\n33612345678,33798765432,1\n33612345678,33798765432,1\n", "",
         {"Error: Arc(33798765432,33612345678) is duplicated", kPairHint}, {}},
        {"self-loop", "A,B,Weight\nalice,bob,1\nbob,bob,2\n", "", {"Error: Arc(bob,bob) is duplicated", kLoopHint}, {}},
        {"community undefined", "A,B,Weight\nalice,bob,1\nbob,carol,1\ndave,erin,1\n",
         "A,Community\nalice,1\nbob,1\ndave,2\nerin,2\n",
         {"ERROR: community for node 'carol' is undefined",
          "hint: file 'C' has no row for node 'carol', which the arc table has: every node of the arcs needs a "
          "community"},
         {}},
        {"community inconsistent", "A,B,Weight\nalice,bob,1\n", "A,Community\nalice,1\nbob,1\n alice ,2\n",
         {"ERROR: multiply defined && inconsistent community for node ' alice '.",
          "hint: the row at line 4 of file 'C'; an earlier row gives node ' alice ' another community"},
         {}},
        {"negative weight", "A,B,Weight\nalice,bob,1\nbob,carol,-2\n", "",
         {"ERROR: column 'Weight' contains a negative number '-2'.",
          "hint: the row at line 3 of standard input; weights are numbers of 0 or more"},
         {}},
        {"weight no number", "A,B,Weight\nalice,bob,1\nalice,bob,heavy\n", "",
         {"ERROR: column 'Weight' contains an invalid number 'heavy'.",
          "hint: the row at line 3 of standard input; a weight is a decimal number of 0 or more, with a point before its decimals (2, 0.5, 1e-3)"},
         {"--merge", "sum"}},
        // Plain identifiers merged: the rejected row as it was read.
        {"weight no number, plain merge", "A,B,Weight\n1,2,1\n3,2,x\n", "",
         {"ERROR: column 'Weight' contains an invalid number 'x'.",
          "hint: the row at line 3 of standard input; a weight is a decimal number of 0 or more, with a point before its decimals (2, 0.5, 1e-3)"},
         {"--ids", "plain", "--merge", "sum"}},
        {"negative weight, plain merge", "A,B,Weight\n1,2,1\n3,2,-1\n", "",
         {"ERROR: column 'Weight' contains a negative number '-1'.",
          "hint: the row at line 3 of standard input; weights are numbers of 0 or more"},
         {"--ids", "plain", "--merge", "first"}},
        {"identifier above maxNodeIdx, plain merge", "A,B,Weight\n1,2,1\n2,51,1\n", "",
         {"ERROR: column 'B' contains an invalid number '51'.",
          "hint: the row at line 3 of standard input; '51' is above maxNodeIdx (50): use --ids dense to number any "
          "identifiers densely, or raise the limit with --set maxNodeIdx=N (N up to 4294967295)"},
         {"--ids", "plain", "--merge", "max", "--set", "maxNodeIdx=50"}},
        {"empty identifier", "A,B,Weight\nalice,bob,1\nbob, ,1\n", "",
         {"ERROR: column 'B' contains an invalid number ' '.",
          "hint: the row at line 3 of standard input; a node identifier is a text of 1 to 65535 bytes, blanks around "
          "it not counted"},
         {}},
    };
    for (const Case& c : cases) {
        QStringList args = {"run", c.communities.empty() ? "NodeAnalysis" : "Leadership", "--arcs", "-", "-q"};
        if (!c.communities.empty())
            args << "--communities" << writeFile(dir, "c.csv", c.communities) << "--set" << "algo1=1";
        const apptest::Result r = run(args + c.args, c.arcs);
        EXPECT_EQ(r.status, 1) << c.name;
        QStringList lines = c.lines;
        lines.replaceInStrings(QStringLiteral("file 'C'"), QStringLiteral("file '%1'").arg(comm));
        EXPECT_EQ(r.errLines(), lines) << c.name;
        EXPECT_EQ(r.out, "") << c.name;
    }
}

TEST(AppIdsMerge, AutoNumbersIdentifiersAboveMaxNodeIdx)
{
    // Plain rejects 2000 above maxNodeIdx 1000; auto numbers the table and
    // writes the identifiers back.
    const std::string arcs = "A,B,Weight\n1,2000,1\n2000,3,2\n";
    apptest::Result r = run({"run", "SignificanceLevel", "--arcs", "-", "--set", "maxNodeIdx=1000", "--ids", "plain", "-q"}, arcs);
    EXPECT_EQ(r.status, 1);
    r = run({"run", "SignificanceLevel", "--arcs", "-", "--set", "maxNodeIdx=1000", "-q"}, arcs);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, run({"run", "SignificanceLevel", "--arcs", "-", "--ids", "plain", "-q"}, arcs).out);
    EXPECT_NE(r.out.find("\n2000,3,2.0,"), std::string::npos) << r.out;
    // Usage errors for unknown values.
    EXPECT_EQ(run({"run", "NodeAnalysis", "--arcs", "-", "--ids", "sparse"}).status, 2);
    EXPECT_EQ(run({"run", "NodeAnalysis", "--arcs", "-", "--merge", "avg"}).status, 2);
}

TEST(AppIdsMerge, DenseNumbersPastMaxNodeIdxFailBeforeTheOperatorLoads)
{
    // Three identifiers take the dense numbers 0..2: maxNodeIdx 1 cannot
    // hold them, 2 can. The one line names the count and the fix, and no
    // message quotes a number the user never wrote.
    const std::string names = "A,B,Weight\nalice,bob,1\nbob,carol,2\n";
    const std::string calls = "A,B,Weight\n33612345678,33798765432,1\n33798765432,33611111111,2\n"
                              "33798765432,33612345678,4\n";
    const QString tooMany = QStringLiteral("ERROR: the arc table has 3 distinct node identifiers, numbered 0 to 2, "
                                           "more than maxNodeIdx 1 allows; raise it with --set maxNodeIdx=2");
    struct Case {
        const char* name;
        std::string arcs;
        QStringList args;
        int status;
    };
    const std::vector<Case> cases = {
        {"names, dense", names, {"--ids", "dense", "--set", "maxNodeIdx=1"}, 1},
        {"names, auto", names, {"--set", "maxNodeIdx=1"}, 1},
        {"phone numbers, merged", calls, {"--ids", "dense", "--merge", "sum", "--set", "maxNodeIdx=1"}, 1},
        {"names, room for three", names, {"--ids", "dense", "--set", "maxNodeIdx=2"}, 0},
        {"phone numbers, room for three", calls, {"--merge", "sum", "--set", "maxNodeIdx=2"}, 0},
    };
    for (const Case& c : cases) {
        const apptest::Result r = run(QStringList{"run", "NodeAnalysis", "--arcs", "-", "-q"} + c.args, c.arcs);
        EXPECT_EQ(r.status, c.status) << c.name << r.err;
        if (c.status == 0) {
            EXPECT_EQ(r.err, "") << c.name;
            EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 4) << c.name << r.out;
        } else {
            EXPECT_EQ(r.errLines(), QStringList{tooMany}) << c.name;
            EXPECT_EQ(r.out, "") << c.name;
        }
    }
}

namespace {

// Standard error with the run summary's times and memory cut off: the rest
// is the same from run to run.
std::string withoutTimes(const std::string& err)
{
    const std::string summary = "sna: run summary: ";
    const size_t at = err.find(summary);
    if (at == std::string::npos)
        return err;
    const size_t end = err.find('\n', at);
    const size_t cut = err.find("; ", at);
    return err.substr(0, std::min(cut, end)) + (end == std::string::npos ? "" : err.substr(end));
}

}  // namespace

TEST(AppIdsMerge, AutoOnAFileThatStaysPlainRunsAsPlain)
{
    // The table is decided before the run and fed as it stands: the output,
    // the log and the exit status are those of --ids plain, also when a
    // line of the table is malformed or a row is rejected.
    struct Case {
        const char* name;
        std::string text;
        int status;
    };
    const std::vector<Case> cases = {
        {"plain table", "A,B,Weight\n1,2,1\n2,3,0.5\n3,1,2\n4,2,0\n1,4,nan\n", 0},
        {"malformed line", "A,B,Weight\n1,2,1\n2,3,0.5\n3,1\n", 1},
        {"rejected weight", "A,B,Weight\n1,2,1\n2,3,x\nalice,1,1\n", 1},
        {"repeated arc", "A,B,Weight\n1,2,1\n2,1,3\n", 1},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        const QString path = writeFile(dir, "t.csv", c.text);
        for (const char* op : {"NodeAnalysis", "SignificanceLevel"}) {
            const apptest::Result plain = run({"run", op, "--arcs", path, "--ids", "plain"});
            const apptest::Result autoRun = run({"run", op, "--arcs", path});
            EXPECT_EQ(plain.status, c.status) << c.name << " " << op << plain.err;
            EXPECT_EQ(autoRun.status, plain.status) << c.name << " " << op;
            EXPECT_EQ(autoRun.out, plain.out) << c.name << " " << op;
            EXPECT_EQ(withoutTimes(autoRun.err), withoutTimes(plain.err)) << c.name << " " << op;
        }
    }
}

TEST(AppIdsMerge, AutoOnAFifoReadsItOnce)
{
    // A FIFO cannot be read twice: the feed reads it once and decides, with
    // the same output as --ids plain on the same table, sparse or not.
    QTemporaryDir dir;
    const QString fifo = dir.filePath("arcs.fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    for (const std::string& text : {std::string("A,B,Weight\n1,2,1\n2,3,0.5\n3,1,2\n"),
                                   std::string("A,B,Weight\n1,4000000,1\n4000000,3,0.5\n3,1,2\n")}) {
        const QString file = writeFile(dir, "t.csv", text);
        std::thread writer([&] {
            const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY);
            if (fd >= 0) {
                (void)!::write(fd, text.data(), text.size());
                ::close(fd);
            }
        });
        const apptest::Result r = run({"run", "NodeAnalysis", "--arcs", fifo, "-q"});
        // Should the run not have opened the FIFO, the writer is let go.
        const int reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
        writer.join();
        ::close(reader);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, run({"run", "NodeAnalysis", "--arcs", file, "--ids", "plain", "-q"}).out);
    }
}

TEST(AppIdsMerge, MergedOverManyBlocksEqualsTheTableMergedByHand)
{
    // Calls between phone numbers over more than two blocks of the merge's
    // reading (2^18 rows each), every pair in both directions, far apart
    // weights (a sum out of input order changes the bits), self-loops; then
    // the same table with one name in its last row, which turns every
    // identifier into text after the blocks. Each equals its table merged
    // by hand (the plain per-pair fold, in first-row order) through --ids dense.
    const std::vector<reference::Arc> arcs = reference::generateRmat(19, 16, 4);
    std::vector<Arc> calls;
    std::map<std::pair<std::string, std::string>, std::pair<size_t, double>> oracle;
    const auto call = [&](const std::string& a, const std::string& b, double w) {
        char text[32];
        std::snprintf(text, sizeof text, "%.17g", w);
        calls.push_back({a, b, text});
        if (a == b)
            return;
        const auto [it, fresh] = oracle.try_emplace(std::minmax(a, b), calls.size(), w);
        if (!fresh)
            it->second.second += w;
    };
    for (int round = 0; round < 3; ++round)
        for (size_t i = 0; i < arcs.size(); ++i) {
            const std::string a = std::to_string(33600000000ull + arcs[i].a), b = std::to_string(33600000000ull + arcs[i].b);
            const double w = std::ldexp(double(arcs[i].weight), int((i * 7 + size_t(round) * 13) % 60) - 30);
            round == 1 ? call(b, a, w) : call(a, b, w);
        }
    ASSERT_GT(calls.size(), size_t(2) << 18);
    QTemporaryDir dir;
    for (const bool name : {false, true}) {
        SCOPED_TRACE(name);
        if (name)
            call("alice", calls[0].a, 2.5);
        std::vector<std::pair<size_t, Arc>> byFirstRow;
        for (const auto& [pair, value] : oracle) {
            char text[32];
            std::snprintf(text, sizeof text, "%.17g", value.second);
            byFirstRow.push_back({value.first, Arc{pair.first, pair.second, text}});
        }
        std::sort(byFirstRow.begin(), byFirstRow.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
        std::vector<Arc> hand;
        for (const auto& entry : byFirstRow)
            hand.push_back(entry.second);
        const QString callsPath = writeFile(dir, "calls.csv", table(calls));
        const QString handPath = writeFile(dir, "hand.csv", table(hand));
        for (const char* op : {"SignificanceLevel", "NodeAnalysis"}) {
            const apptest::Result want = run({"run", op, "--arcs", handPath, "--ids", "dense", "-q"});
            ASSERT_EQ(want.status, 0) << want.err;
            const apptest::Result r = run({"run", op, "--arcs", callsPath, "--ids", "dense", "--merge", "sum", "-q"});
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_TRUE(r.out == want.out) << op;
        }
    }
}
