// Benchmark of the arc loader on R-MAT arc tables.
//
//   bench_loader [--scale S [--edge-factor E]]... [--seed N] [--runs R] [--no-verify]
//                [--no-alternatives]
//
// Default: two tables, scale 17 / edge factor 8 (about 1M arcs) and scale 21
// / edge factor 8 (about 16M arcs). Each table is fed from memory through
// reference::ArcArraySource (rows formatted as text on the fly, as a reader of a
// file would hand them over) and loaded R times; the best time of each
// phase is reported: first pass (parse, check, count, spool), numbering,
// construction, second pass (spool read back into the graph), duplicate
// check and weight ordering. The source alone (formatting the rows) is
// timed too, as the floor under the first pass. For comparison, on the same
// table: the second pass done the simple ways of reference/SecondPass.h
// (arcs taken from memory) and the weight ordering by a sorted permutation
// (reference/PermutationSort.h) against the host's pair sort, whose results
// must be identical to the loader's lists (--no-alternatives leaves them
// out, for timing the loader alone).
//
// Memory: the peak resident size (VmHWM) reached during one load, above the
// resident size just before it, against the budget: the graph block
// (entryCount x 12 bytes plus 16 bytes of positions per node), 4 bytes per
// identifier value up to the largest identifier (whole chunks of 2^17),
// the node table and next-entry positions (12 bytes per node) and the
// spool buffer (4 MiB). The peak is taken on the first load, before any
// freed memory of an earlier one can be reused.
//
// CSV tables (--csv PATH, repeatable): the table read by CsvReader alone
// (every row's two keys and weight taken, as the loader takes them) and
// the loader's first pass over the file, each on the caller's thread and
// reading ahead (the way CsvReader::open reads a large file), the two
// interleaved run by run; the best rate of each in MB/s of CSV text, the
// peak resident size of a read above the one before it and what stays
// resident once the reader is gone, and whether both ways gave the same
// sums. For the first pass also the calling thread's own processor time per
// arc (the reading threads' work and the waits for them left out), and the
// best time of every later phase of the load that reads ahead.
//
// Verify: the last load's graph and identifier table against the graph of
// reference/ built from the same arcs (nodes by ascending identifier, lists
// ordered by weight), list by list.
#include "app/table/CsvReader.h"
#include "bench/Harness.h"
#include "graph/AdjacencyGraph.h"
#include "graph/ArcLoader.h"
#include "reference/ArcArraySource.h"
#include "reference/PermutationSort.h"
#include "reference/RmatGenerator.h"
#include "reference/SameGraph.h"
#include "reference/SecondPass.h"

#include <QTemporaryDir>

#include <ctime>

#include <fcntl.h>
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using bench::Clock;

const char* const kPhases[] = {"first pass",      "numbering",       "construction",
                               "second pass",     "duplicate check", "weight ordering"};
constexpr int kPhaseCount = 6;

// The calling thread's processor seconds so far.
double threadSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

Clock::time_point phaseStart;
double phaseThreadStart = 0;
double phaseSeconds[kPhaseCount];
double phaseThreadSeconds[kPhaseCount];

void startPhases()
{
    phaseStart = Clock::now();
    phaseThreadStart = threadSeconds();
}

void onPhase(const char* phase)
{
    const Clock::time_point now = Clock::now();
    const double cpu = threadSeconds();
    for (int k = 0; k < kPhaseCount; ++k)
        if (std::strcmp(phase, kPhases[k]) == 0) {
            phaseSeconds[k] = bench::secondsBetween(phaseStart, now);
            phaseThreadSeconds[k] = cpu - phaseThreadStart;
        }
    phaseStart = now;
    phaseThreadStart = cpu;
}

// One load through a stand-in item on fresh host parameters: the graph, its
// identifier table, the time and the peak resident size above the start.
// What the load used goes with it, the graph first.
struct Load {
    explicit Load(const std::vector<reference::Arc>& arcs);
    QTemporaryDir dir;
    GlobalParameters parameters{dir.path()};
    bench::BenchItem item{"BenchLoader"};
    reference::ArcArraySource source;
    std::vector<int32_t> ids;
    std::unique_ptr<AdjacencyGraph> graph;
    double seconds = 0;
    long peakKiB = 0, baseKiB = 0;
};

Load::Load(const std::vector<reference::Arc>& arcs) : source(arcs)
{
    item.setGlobalParameters(&parameters);
    item.setInputSource(0, &source);
    malloc_trim(0);
    baseKiB = bench::statusKiB("VmRSS");
    bench::resetPeakRss();
    const bench::Timer timer;
    phaseStart = timer.start();
    phaseThreadStart = threadSeconds();
    graph.reset(loadArcGraph(&item, "A", "B", "Weight", dir.path() + "/BenchLoader_Tmp_1_1.gel_morvelin", ids,
                             500000000, "Bench"));
    seconds = timer.seconds();
    peakKiB = bench::peakRssKiB();
    if (!graph) {
        std::fprintf(stderr, "load failed\n");
        std::exit(1);
    }
}

// The simple ways, timed on the loaded table for comparison and printed.
void printAlternatives(const std::vector<reference::Arc>& arcs, const Load& l, uint32_t maxId, double secondPass)
{
    const AdjacencyGraph& loaded = *l.graph;
    std::vector<int32_t> fill(size_t(loaded.nodeCount));
    std::unique_ptr<AdjacencyGraph> g = reference::emptyGraphLike(loaded);
    const double bisection =
        bench::secondsOf([&] { reference::secondPassByBisection(*g, arcs, l.ids, fill.data()); });
    g.reset();  // freed before the next one is made, as a load frees its graph
    g = reference::emptyGraphLike(loaded);
    const std::vector<int32_t> map = reference::identifierMap(l.ids, maxId);
    std::fill(fill.begin(), fill.end(), 0);
    const double directMap = bench::secondsOf([&] { reference::secondPassByMap(*g, arcs, map, fill.data()); });
    // Two copies of the unordered lists, one per sort.
    const size_t entries = size_t(g->entryCount);
    std::vector<double> w1(g->weightStart[0], g->weightStart[0] + entries), w2 = w1;
    std::vector<int32_t> c1(g->neighbourStart[0], g->neighbourStart[0] + entries), c2 = c1;
    g.reset();
    const double permutation =
        bench::secondsOf([&] { reference::permutationSortLists(loaded, w1.data(), c1.data()); });
    const double pairSort = bench::secondsOf([&] { reference::pairSortLists(loaded, w2.data(), c2.data()); });
    const bool same = w1 == w2 && c1 == c2 && std::equal(c2.begin(), c2.end(), loaded.neighbourStart[0]) &&
                      std::equal(w2.begin(), w2.end(), loaded.weightStart[0]);

    std::printf("  second pass alternatives, arcs from memory (no spool read):\n");
    const char* const vs = "%.2f x the loader's second pass";
    bench::printSeconds(4, 32, "bisection, one row at a time", bisection, vs, bisection / secondPass);
    bench::printSeconds(4, 32, "identifier map, one at a time", directMap, vs, directMap / secondPass);
    std::printf("  weight ordering alternatives, same lists:\n");
    bench::printSeconds(4, 32, "sorted permutation, then applied", permutation, "%.2f x the pair sort",
                        permutation / pairSort);
    bench::printSeconds(4, 32, "pair sort (the host routine)", pairSort, "results %s", same ? "identical" : "DIFFER");
}

// The peak of the first load against the loader's memory budget.
void printMemory(long peakKiB, long baseKiB, int32_t nodes, int64_t entries, uint32_t maxId)
{
    const double mib = 1024.0 * 1024.0;
    const double graphBlock = double(entries) * 12.0 + 16.0 * (double(nodes) + 1);
    const double counter = 4.0 * double((uint64_t(maxId) + 1 + (1u << 17)) >> 17 << 17);
    const double perNode = 12.0 * double(nodes);
    const double spoolBuffer = 4.0 * mib;
    const double budget = graphBlock + counter + perNode + spoolBuffer;
    const double measured = double(peakKiB - baseKiB) * 1024.0;
    std::printf("  peak resident during the load: %.1f MiB above %.1f MiB before it (%.1f bytes per arc, the "
                "graph alone %.1f)\n",
                measured / mib, double(baseKiB) / 1024.0, measured / double(entries / 2),
                graphBlock / double(entries / 2));
    std::printf("  budget %.1f MiB = graph block %.1f + identifier counter %.1f + node table "
                "and positions %.1f + spool buffer %.1f; measured/budget %.3f\n",
                budget / mib, graphBlock / mib, counter / mib, perNode / mib, spoolBuffer / mib, measured / budget);
}

struct Table {
    int scale, edgeFactor;
};

void benchTable(const Table& t, uint64_t seed, int runs, bool alternatives, bench::Verifier& verifier)
{
    const std::vector<reference::Arc> arcs = reference::generateRmat(seed, t.scale, t.edgeFactor);
    uint32_t maxId = 0;
    for (const reference::Arc& a : arcs)
        maxId = std::max({maxId, a.a, a.b});
    // The floor: the rows formatted and parsed, nothing else.
    const double sourceSeconds = bench::bestOf(runs, [&arcs] {
        reference::ArcArraySource source(arcs);
        if (bench::sumRows(source).keys == 1)
            std::puts("");
    });

    double best[kPhaseCount];
    std::fill(best, best + kPhaseCount, 1e30);
    double bestTotal = 1e30;
    long peakKiB = 0, baseKiB = 0;
    std::unique_ptr<Load> last;
    loaderPhaseHook = &onPhase;
    for (int r = 0; r < runs; ++r) {
        last.reset();  // the load before is freed first
        last = std::make_unique<Load>(arcs);
        bestTotal = std::min(bestTotal, last->seconds);
        for (int k = 0; k < kPhaseCount; ++k)
            best[k] = std::min(best[k], phaseSeconds[k]);
        if (r == 0) {
            peakKiB = last->peakKiB;
            baseKiB = last->baseKiB;
        }
    }
    loaderPhaseHook = nullptr;
    const AdjacencyGraph& g = *last->graph;
    const double perArc = 1e9 / double(arcs.size());
    std::printf("table: scale %d, edge factor %d: %zu arcs, %d nodes, largest identifier %u, max degree %d\n",
                t.scale, t.edgeFactor, arcs.size(), g.nodeCount, maxId, g.maxDegree);
    bench::printSeconds(2, 22, "source alone", sourceSeconds, "%.0f ns/arc", sourceSeconds * perArc);
    for (int k = 0; k < kPhaseCount; ++k)
        bench::printSeconds(2, 22, kPhases[k], best[k], "%.0f ns/arc", best[k] * perArc);
    bench::printSeconds(2, 22, "load total", bestTotal, "%.0f ns/arc, best of %d", bestTotal * perArc, runs);
    if (alternatives)
        printAlternatives(arcs, *last, maxId, best[3]);
    const bool verified = verifier.enabled() && reference::loadedFromArcs(arcs, g, last->ids);
    printMemory(peakKiB, baseKiB, g.nodeCount, g.entryCount, maxId);
    if (verifier.enabled())
        verifier.check("loaded graph and the graph of reference/", verified);
}

// A reader of path, on the caller's thread or reading ahead.
std::unique_ptr<CsvReader> openTable(const std::string& path, bool ahead)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "cannot open %s\n", path.c_str());
        std::exit(1);
    }
    auto reader = std::make_unique<CsvReader>(fd, QString::fromStdString(path), ',');
    if (ahead)
        reader->readAhead(CsvReader::ReadAheadBlockBytes, CsvReader::readAheadWorkers());
    return reader;
}

struct CsvRun {
    double readSeconds = 1e30, firstPassSeconds = 1e30, firstPassThreadSeconds = 1e30;
    double phases[kPhaseCount] = {1e30, 1e30, 1e30, 1e30, 1e30, 1e30};
    int64_t rows = 0;
    long readPeakKiB = 0, afterKiB = 0;
    bench::RowSums sums;
    int64_t bytes = 0;
};

void csvRun(const std::string& path, bool ahead, CsvRun& run)
{
    malloc_trim(0);
    const long baseKiB = bench::statusKiB("VmRSS");
    bench::resetPeakRss();
    {
        std::unique_ptr<CsvReader> reader = openTable(path, ahead);
        const bench::Timer timer;
        run.sums = bench::sumRows(*reader);
        run.readSeconds = std::min(run.readSeconds, timer.seconds());
        run.bytes = reader->textBytes();
        if (reader->failed()) {
            std::fprintf(stderr, "%s\n", reader->errorMessage().toLocal8Bit().constData());
            std::exit(1);
        }
    }
    run.readPeakKiB = std::max(run.readPeakKiB, bench::peakRssKiB() - baseKiB);
    run.afterKiB = std::max(run.afterKiB, bench::statusKiB("VmRSS") - baseKiB);
    QTemporaryDir dir;
    GlobalParameters parameters{dir.path()};
    bench::BenchItem item{"BenchLoader"};
    std::unique_ptr<CsvReader> reader = openTable(path, ahead);
    item.setGlobalParameters(&parameters);
    item.setInputSource(0, reader.get());
    std::vector<int32_t> ids;
    loaderPhaseHook = &onPhase;
    startPhases();
    std::unique_ptr<AdjacencyGraph> graph(loadArcGraph(&item, "A", "B", "Weight",
                                                       dir.path() + "/BenchLoader_Tmp_1_1.gel_morvelin", ids,
                                                       500000000, "Bench"));
    loaderPhaseHook = nullptr;
    if (!graph) {
        std::fprintf(stderr, "load of %s failed\n", path.c_str());
        std::exit(1);
    }
    run.firstPassSeconds = std::min(run.firstPassSeconds, phaseSeconds[0]);
    run.firstPassThreadSeconds = std::min(run.firstPassThreadSeconds, phaseThreadSeconds[0]);
    for (int k = 0; k < kPhaseCount; ++k)
        run.phases[k] = std::min(run.phases[k], phaseSeconds[k]);
    run.rows = graph->entryCount / 2;
}

void benchCsv(const std::string& path, int runs, bench::Verifier& verifier)
{
    CsvRun serial, ahead;
    for (int r = 0; r < runs; ++r) {
        csvRun(path, false, serial);
        csvRun(path, true, ahead);
    }
    const double mb = double(serial.bytes) / 1e6;
    std::printf("table %s: %.1f MB of text, %d reader threads ahead, best of %d\n", path.c_str(), mb,
                CsvReader::readAheadWorkers() + 1, runs);
    const char* const rate = "%.0f MB/s, peak %.1f MiB above the start, %.1f MiB kept after it";
    bench::printSeconds(2, 36, "read, caller's thread", serial.readSeconds, rate, mb / serial.readSeconds,
                        double(serial.readPeakKiB) / 1024.0, double(serial.afterKiB) / 1024.0);
    bench::printSeconds(2, 36, "read, reading ahead", ahead.readSeconds, rate, mb / ahead.readSeconds,
                        double(ahead.readPeakKiB) / 1024.0, double(ahead.afterKiB) / 1024.0);
    const double perRow = 1e9 / double(std::max<int64_t>(ahead.rows, 1));
    const char* const passRate = "%.0f MB/s, calling thread %.1f ns/arc";
    bench::printSeconds(2, 36, "loader first pass, caller's thread", serial.firstPassSeconds, passRate,
                        mb / serial.firstPassSeconds, serial.firstPassThreadSeconds * perRow);
    bench::printSeconds(2, 36, "loader first pass, reading ahead", ahead.firstPassSeconds, passRate,
                        mb / ahead.firstPassSeconds, ahead.firstPassThreadSeconds * perRow);
    std::printf("  the rest of the load (reading ahead), %lld arcs:\n", static_cast<long long>(ahead.rows));
    for (int k = 1; k < kPhaseCount; ++k)
        bench::printSeconds(4, 34, kPhases[k], ahead.phases[k], "%.1f ns/arc", ahead.phases[k] * perRow);
    if (verifier.enabled())
        verifier.check("the same sums both ways", serial.sums.keys == ahead.sums.keys &&
                                                      serial.sums.weights == ahead.sums.weights &&
                                                      serial.sums.ok == ahead.sums.ok && serial.bytes == ahead.bytes);
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<int> scales, edgeFactors;
    uint64_t seed = 1;
    int runs = 3;
    bench::CommonOptions common;
    CLI::App cli{"The arc loader on R-MAT tables, phase by phase (default: scale 17 and 21, edge factor 8)"};
    const CLI::Option* scaleOption =
        cli.add_option("--scale", scales, "R-MAT scale of a table (repeat for several tables)");
    const CLI::Option* edgeFactorOption =
        cli.add_option("--edge-factor", edgeFactors, "edge factor of the table of the --scale before it (default 8)");
    cli.add_option("--seed", seed, "R-MAT seed")->capture_default_str();
    std::vector<std::string> csvPaths;
    cli.add_option("--csv", csvPaths, "a CSV arc table (A,B,Weight) to read and load (repeat for several)");
    cli.add_option("--runs", runs, "loads per table; the best time counts")->capture_default_str();
    bool alternatives = true;
    cli.add_flag("--alternatives,!--no-alternatives", alternatives,
                 "time the simple second pass and sorts on each table too (default)");
    bench::addCommonOptions(cli, common);
    CLI11_PARSE(cli, argc, argv);
    // Each --edge-factor belongs to the --scale before it.
    std::vector<Table> tables;
    size_t nextScale = 0, nextEdgeFactor = 0;
    for (const CLI::Option* option : cli.parse_order()) {
        if (option == scaleOption) {
            tables.push_back({scales[nextScale++], 8});
        } else if (option == edgeFactorOption) {
            if (tables.empty()) {
                std::fprintf(stderr, "bench_loader: an --edge-factor needs a --scale before it\n");
                return 2;
            }
            tables.back().edgeFactor = edgeFactors[nextEdgeFactor++];
        }
    }
    if (tables.empty() && csvPaths.empty())
        tables = {{17, 8}, {21, 8}};
    runs = std::max(1, runs);
    bench::QuietLog log;
    bench::Verifier verifier(common);
    for (const std::string& path : csvPaths)
        benchCsv(path, runs, verifier);
    for (const Table& t : tables)
        benchTable(t, seed, runs, alternatives, verifier);
    return verifier.finish();
}
