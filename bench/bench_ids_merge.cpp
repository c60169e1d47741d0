// Benchmark of sna's preparation of call tables: dense identifiers (--ids
// dense) and merged repeated calls (--merge sum).
//
//   bench_ids_merge [--scale S] [--edge-factor E] [--repeat R] [--seed N] [--dir D] [--skip-names] [--no-verify]
//
// From one R-MAT graph (default scale 20, edge factor 5: about 5M arcs) it
// writes four tables into D (default a temporary folder):
//   clean.csv   the graph with its own identifiers (below 2^24)
//   phones.csv  the same arcs, identifiers as phone numbers (3.36e10 + 7 x id)
//   names.csv   the same arcs, identifiers as names ("user" + id)
//   calls.csv   the phone numbers, every arc as R rows alternating in
//               direction (A-B, B-A, ...): R blocks of all arcs in the clean
//               order, each row with weight w where the others have R x w
// In process, on each table: the reader alone (the floor under anything that
// reads it), then the arc feed of the application (ArcFeed) reading and
// preparing the table, and feeding its rows to the pin; seconds and the peak
// resident size above the start. The calls table is prepared without and
// with --merge sum: the difference is the cost of merging (per row, and the
// peak per pair). Then the built sna application, timed from
// outside (wall clock and peak resident size, NodeAnalysis to a file): the
// clean table (--ids plain and auto), phones and names (--ids dense), the
// calls (--ids dense --merge sum), and the ratio of the calls run to the
// clean run of the same graph.
//
// Verify: the calls run (merged) writes the same bytes as the phones run
// (the graph without repeats), and the clean run with --ids auto the same
// bytes as with --ids plain.
//
// The 100M-row call table: --scale 23 --edge-factor 6 --skip-names (about
// 50M arcs, each twice in both directions; about 6 GB at its peak and 6 GB
// of tables in D).
#include "app/hosting/ArcFeed.h"
#include "app/table/CsvReader.h"
#include "bench/Harness.h"
#include "reference/RmatGenerator.h"

#include <QTemporaryDir>

#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Writes rows "A,B,Weight" built by row(i, out) for i < count.
template <class Row>
bool writeTable(const std::string& path, size_t count, Row row)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    std::string text = "A,B,Weight\n";
    for (size_t i = 0; i < count; ++i) {
        row(i, text);
        if (text.size() > (size_t(1) << 22)) {
            std::fwrite(text.data(), 1, text.size(), f);
            text.clear();
        }
    }
    std::fwrite(text.data(), 1, text.size(), f);
    return std::fclose(f) == 0;
}

void appendNumber(std::string& text, uint64_t v)
{
    char digits[24];
    text.append(digits, size_t(std::to_chars(digits, digits + sizeof digits, v).ptr - digits));
}

uint64_t phone(uint32_t id) { return 33600000000ull + 7ull * id; }

// What measureFeed saw of one table.
struct FeedFigures {
    double prepare = 0;      // seconds to read and prepare
    double peakBytes = 0;    // peak resident size above the start
    int64_t rows = 0, arcs = 0;
};

// Reader alone, then the arc feed: read and prepare, feed; the costs per
// row of the table.
FeedFigures measureFeed(const char* name, const std::string& path, IdsMode ids, std::optional<MergeRule> merge)
{
    const auto open = [&path] {
        QString error;
        return CsvReader::open(QString::fromStdString(path), ',', &error);
    };
    {
        std::unique_ptr<CsvReader> reader = open();
        const double floor = bench::secondsOf([&] { bench::sumRows(*reader); });
        const int64_t lines = reader->lineNumber() - 1;  // data lines, the header not counted
        bench::printSeconds(2, 34, (std::string(name) + ": reader alone").c_str(), floor, "%.1f ns per row",
                            lines > 0 ? floor * 1e9 / double(lines) : 0.0);
    }
    bench::resetPeakRss();
    const long before = bench::peakRssKiB();
    std::unique_ptr<CsvReader> reader = open();
    GlobalParameters run;
    ArcFeedSetup setup{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("Weight"), 500000000u, ids, merge};
    ArcFeed feed(reader.get(), nullptr, setup, &run);
    const bench::Timer timer;
    OneRow* row = feed.nextRow();
    const double prepare = timer.seconds();
    uint64_t rows = 0;
    for (; row; row = feed.nextRow())
        ++rows;
    const double total = timer.seconds();
    const ArcFeedCounts& c = feed.counts();
    bench::printSeconds(2, 34, (std::string(name) + ": read and prepare").c_str(), prepare,
                        "%.1f ns per row; %lld rows, %lld identifiers, %lld arcs, %lld merged, %s",
                        c.rowsRead ? prepare * 1e9 / double(c.rowsRead) : 0.0, (long long)c.rowsRead,
                        (long long)c.identifiers, (long long)c.arcsFed, (long long)c.merged,
                        c.dense ? "dense" : "keys");
    bench::printSeconds(2, 34, (std::string(name) + ": feed").c_str(), total - prepare,
                        "peak %.0f MiB above the start, %.1f bytes per identifier and %.1f per arc held",
                        double(bench::peakRssKiB() - before) / 1024.0,
                        c.identifiers ? double(feed.identifiers().memoryBytes()) / double(c.identifiers) : 0.0,
                        rows ? double(bench::peakRssKiB() - before) * 1024.0 / double(rows) : 0.0);
    return FeedFigures{prepare, double(bench::peakRssKiB() - before) * 1024.0, c.rowsRead, c.arcsFed};
}

}  // namespace

int main(int argc, char** argv)
{
    CLI::App app{"sna's preparation of call tables: --ids dense and --merge sum"};
    bench::CommonOptions common;
    bench::addCommonOptions(app, common);
    int scale = 20, edgeFactor = 5, repeat = 2;
    uint64_t seed = 7;
    std::string dirOption;
    bool skipNames = false;
    app.add_option("--scale", scale, "R-MAT scale (2^S vertices)");
    app.add_option("--edge-factor", edgeFactor, "R-MAT draws per vertex");
    app.add_option("--repeat", repeat, "rows per arc in the calls table")->check(CLI::Range(1, 1000));
    app.add_option("--seed", seed, "R-MAT seed");
    app.add_option("--dir", dirOption, "folder of the tables and outputs (default: a temporary folder)");
    app.add_flag("--skip-names", skipNames, "leave out the names table (its table and runs)");
    CLI11_PARSE(app, argc, argv);

    QTemporaryDir temporary;
    const std::string dir = dirOption.empty() ? temporary.path().toStdString() : dirOption;
    const std::vector<reference::Arc> arcs = reference::generateRmat(seed, scale, edgeFactor);
    std::printf("graph: %zu arcs; calls table: %zu rows (%d per arc)\n", arcs.size(), arcs.size() * size_t(repeat),
                repeat);
    const std::string clean = dir + "/clean.csv", phones = dir + "/phones.csv", names = dir + "/names.csv",
                      calls = dir + "/calls.csv";
    // A call row carries the arc's weight w, the clean tables R x w: the
    // sum of the R rows, exact in doubles.
    const auto weightOf = [repeat](const reference::Arc& arc) { return uint64_t(arc.weight) * uint64_t(repeat); };
    bool written = writeTable(clean, arcs.size(), [&](size_t i, std::string& t) {
        appendNumber(t, arcs[i].a), t += ',', appendNumber(t, arcs[i].b), t += ',';
        appendNumber(t, weightOf(arcs[i])), t += '\n';
    });
    written = written && writeTable(phones, arcs.size(), [&](size_t i, std::string& t) {
        appendNumber(t, phone(arcs[i].a)), t += ',', appendNumber(t, phone(arcs[i].b)), t += ',';
        appendNumber(t, weightOf(arcs[i])), t += '\n';
    });
    written = written && (skipNames || writeTable(names, arcs.size(), [&](size_t i, std::string& t) {
        t += "user", appendNumber(t, arcs[i].a), t += ",user", appendNumber(t, arcs[i].b), t += ',';
        appendNumber(t, weightOf(arcs[i])), t += '\n';
    }));
    written = written && writeTable(calls, arcs.size() * size_t(repeat), [&](size_t i, std::string& t) {
        const size_t block = i / arcs.size();
        const reference::Arc& arc = arcs[i % arcs.size()];
        const bool reversed = block % 2 == 1;
        appendNumber(t, phone(reversed ? arc.b : arc.a)), t += ',', appendNumber(t, phone(reversed ? arc.a : arc.b));
        t += ',';
        appendNumber(t, arc.weight), t += '\n';
    });
    if (!written)
        return bench::cannotWrite(dir);

    std::printf("in process (ArcFeed):\n");
    measureFeed("clean, auto", clean, IdsMode::Auto, std::nullopt);
    measureFeed("phones, dense", phones, IdsMode::Dense, std::nullopt);
    if (!skipNames)
        measureFeed("names, dense", names, IdsMode::Dense, std::nullopt);
    const FeedFigures held = measureFeed("calls, dense", calls, IdsMode::Dense, std::nullopt);
    const FeedFigures merged = measureFeed("calls, dense, merge sum", calls, IdsMode::Dense, MergeRule::Sum);
    std::printf("  merging (calls merged less calls held): %.3f s, %.1f ns per row; peak %.1f bytes per pair above "
                "the start (held: %.1f bytes per row)\n",
                merged.prepare - held.prepare,
                merged.rows ? (merged.prepare - held.prepare) * 1e9 / double(merged.rows) : 0.0,
                merged.arcs ? merged.peakBytes / double(merged.arcs) : 0.0,
                held.rows ? held.peakBytes / double(held.rows) : 0.0);

    std::printf("sna run NodeAnalysis (wall clock, peak resident size):\n");
    const std::string sna = bench::builtApp();
    struct Run {
        const char* name;
        std::string table;
        std::vector<std::string> options;
        bench::ChildRun result;
        std::string out;
    };
    std::vector<Run> runs = {
        {"clean, --ids plain", clean, {"--ids", "plain"}, {}, dir + "/out.clean.plain.csv"},
        {"clean, --ids auto", clean, {"--ids", "auto"}, {}, dir + "/out.clean.auto.csv"},
        {"phones, --ids dense", phones, {"--ids", "dense"}, {}, dir + "/out.phones.csv"},
        {"names, --ids dense", names, {"--ids", "dense"}, {}, dir + "/out.names.csv"},
        {"calls, --ids dense --merge sum", calls, {"--ids", "dense", "--merge", "sum"}, {}, dir + "/out.calls.csv"},
    };
    for (Run& r : runs) {
        if (skipNames && r.table == names)
            continue;
        std::vector<std::string> args = {sna, "run", "NodeAnalysis", "--arcs", r.table, "--out", r.out, "-q"};
        args.insert(args.end(), r.options.begin(), r.options.end());
        r.result = bench::runChild(args);
        bench::printSeconds(2, 34, r.name, r.result.wall, "exit %d, peak %.0f MB", r.result.status, r.result.peakMB);
    }
    std::printf("  calls (merged) / clean plain: %.2fx time, %.2fx peak memory\n", runs[4].result.wall / runs[0].result.wall,
                runs[4].result.peakMB / runs[0].result.peakMB);

    bench::Verifier verifier(common);
    if (verifier.enabled()) {
        verifier.check("calls --merge sum and phones outputs",
                       bench::fileDigest(runs[4].out) == bench::fileDigest(runs[2].out) && runs[4].result.status == 0);
        verifier.check("clean --ids auto and --ids plain outputs",
                       bench::fileDigest(runs[1].out) == bench::fileDigest(runs[0].out) && runs[0].result.status == 0);
    }
    return verifier.finish();
}
