// Benchmark of the arc loader on R-MAT arc tables.
//
//   bench_loader [--scale S [--edge-factor E]]... [--seed N] [--runs R] [--no-verify]
//
// Default: two tables, scale 17 / edge factor 8 (about 1M arcs) and scale 21
// / edge factor 8 (about 16M arcs). Each table is fed from memory through
// reference::ArcArraySource (rows formatted as text on the fly, as a reader of a
// file would hand them over) and loaded R times; the best time of each
// phase is reported: first pass (parse, check, count, spool), numbering,
// construction, second pass (spool read back into the graph), duplicate
// check and weight ordering. The source alone (formatting the rows) is
// timed too, as the floor under the first pass. For comparison, on the same
// table: the second pass done the simple ways (a bisection per identifier,
// or a plain identifier map, one row at a time, arcs taken from memory),
// and the weight ordering by a sorted permutation against the host's pair
// sort, whose results must be identical to the loader's lists.
//
// Memory: the peak resident size (VmHWM) reached during one load, above the
// resident size just before it, against the budget: the graph block
// (entryCount x 12 bytes plus 16 bytes of positions per node), 4 bytes per
// identifier value up to the largest identifier (whole chunks of 2^17),
// the node table and next-entry positions (12 bytes per node) and the
// spool buffer (4 MiB). The peak is taken on the first load, before any
// freed memory of an earlier one can be reused.
//
// Verify: the last load's graph and identifier table against the graph of
// reference/ built from the same arcs (nodes by ascending identifier, lists
// ordered by weight), list by list.
#include "bench/Harness.h"
#include "graph/AdjacencyGraph.h"
#include "graph/AllocatorVector.h"
#include "graph/ArcLoader.h"
#include "host/ActionItem.h"
#include "host/GlobalParameters.h"
#include "host/Sort.h"
#include "reference/ArcArraySource.h"
#include "reference/GraphFromArcs.h"
#include "reference/RmatGenerator.h"

#include <QTemporaryDir>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using bench::Clock;

class BenchItem : public ActionItem {
public:
    BenchItem() : ActionItem(XMLNode::emptyNode(), nullptr) {}
    const char* typeName() override { return "BenchLoader"; }
    ActionItem* createFromXML(XMLNode, GlobalParameters*, int) override { return nullptr; }
};

const char* const kPhases[] = {"first pass",      "numbering",       "construction",
                               "second pass",     "duplicate check", "weight ordering"};
constexpr int kPhaseCount = 6;

Clock::time_point phaseStart;
double phaseSeconds[kPhaseCount];

void onPhase(const char* phase)
{
    const Clock::time_point now = Clock::now();
    for (int k = 0; k < kPhaseCount; ++k)
        if (std::strcmp(phase, kPhases[k]) == 0)
            phaseSeconds[k] = bench::secondsBetween(phaseStart, now);
    phaseStart = now;
}

// The simple ways, timed on the same table for comparison.
struct Reference {
    double bisection = 0, directMap = 0, permutationSort = 0, pairSort = 0;
    bool sameOrder = false;
};

// A fresh, unordered graph with the loaded graph's degrees.
std::unique_ptr<AdjacencyGraph> emptyLike(const AdjacencyGraph& g)
{
    AllocatorVector degrees(17);
    degrees.ensureIndex(g.nodeCount, FillNone);
    for (int32_t i = 0; i < g.nodeCount; ++i)
        degrees[i] = g.degree(i);
    degrees.size = g.nodeCount;
    return std::make_unique<AdjacencyGraph>(degrees);
}

// The permutation sort: order the positions by (weight, neighbour), then
// move the pairs cycle by cycle.
void permutationSort(double* k, int32_t* c, int n, std::vector<int>& perm)
{
    if (n < 2)
        return;
    perm.resize(size_t(n));
    for (int i = 0; i < n; ++i)
        perm[size_t(i)] = i;
    std::sort(perm.begin(), perm.end(),
              [k, c](int a, int b) { return k[a] < k[b] || (k[a] == k[b] && c[a] < c[b]); });
    for (int start = 0; start < n; ++start) {
        if (perm[size_t(start)] < 0)
            continue;
        const double k0 = k[start];
        const int32_t c0 = c[start];
        int dst = start;
        for (;;) {
            const int src = perm[size_t(dst)];
            perm[size_t(dst)] = -1 - src;
            if (src == start) {
                k[dst] = k0;
                c[dst] = c0;
                break;
            }
            k[dst] = k[src];
            c[dst] = c[src];
            dst = src;
        }
    }
}

Reference referencePhases(const std::vector<reference::Arc>& arcs, const AdjacencyGraph& loaded,
                          const std::vector<int32_t>& ids, uint32_t maxId)
{
    Reference ref;
    const int32_t n = loaded.nodeCount;
    std::vector<int32_t> fill(static_cast<size_t>(n));
    {
        std::unique_ptr<AdjacencyGraph> g = emptyLike(loaded);
        const bench::Timer timer;
        for (const reference::Arc& a : arcs) {
            const int32_t u = findNodeIndex(ids, int32_t(a.a)), v = findNodeIndex(ids, int32_t(a.b));
            g->appendArc(u, v, double(a.weight), fill.data());
            g->appendArc(v, u, double(a.weight), fill.data());
        }
        ref.bisection = timer.seconds();
    }
    std::unique_ptr<AdjacencyGraph> g = emptyLike(loaded);
    {
        std::vector<int32_t> map(size_t(maxId) + 1);
        for (int32_t i = 0; i < n; ++i)
            map[size_t(ids[size_t(i)])] = i;
        std::fill(fill.begin(), fill.end(), 0);
        const bench::Timer timer;
        for (const reference::Arc& a : arcs) {
            const int32_t u = map[a.a], v = map[a.b];
            g->appendArc(u, v, double(a.weight), fill.data());
            g->appendArc(v, u, double(a.weight), fill.data());
        }
        ref.directMap = timer.seconds();
    }
    // Two copies of the unordered lists, one per sort.
    const size_t entries = size_t(g->entryCount);
    std::vector<double> w1(g->weightStart[0], g->weightStart[0] + entries), w2 = w1;
    std::vector<int32_t> c1(g->neighbourStart[0], g->neighbourStart[0] + entries), c2 = c1;
    g.reset();
    {
        std::vector<int> perm;
        const bench::Timer timer;
        for (int32_t u = n - 1; u >= 0; --u)
            permutationSort(w1.data() + loaded.firstEntry(u), c1.data() + loaded.firstEntry(u),
                            loaded.degree(u), perm);
        ref.permutationSort = timer.seconds();
    }
    {
        int* scratch = nullptr;
        int scratchSize = 0;
        const bench::Timer timer;
        for (int32_t u = n - 1; u >= 0; --u)
            sortDoubleIntNoAllocation(w2.data() + loaded.firstEntry(u),
                                      c2.data() + loaded.firstEntry(u), 0, loaded.degree(u),
                                      &scratch, &scratchSize);
        ref.pairSort = timer.seconds();
        std::free(scratch);
    }
    ref.sameOrder = w1 == w2 && c1 == c2 &&
                    std::equal(c2.begin(), c2.end(), loaded.neighbourStart[0]) &&
                    std::equal(w2.begin(), w2.end(), loaded.weightStart[0]);
    return ref;
}

// The loaded graph against the one reference/ builds from the same arcs:
// the same identifiers, and every list the same neighbours and weights in
// the same order.
bool sameAsReference(const std::vector<reference::Arc>& arcs, const AdjacencyGraph& loaded,
                     const std::vector<int32_t>& ids)
{
    std::vector<reference::IdentifiedArc> identified;
    identified.reserve(arcs.size());
    for (const reference::Arc& a : arcs)
        identified.push_back({a.a, a.b, double(a.weight)});
    const std::vector<int64_t> expectedIds = reference::identifiersOf(identified);
    const auto expected = reference::graphFromIdentifiedArcs(identified);
    if (!std::equal(ids.begin(), ids.end(), expectedIds.begin(), expectedIds.end()) ||
        expected->nodeCount != loaded.nodeCount || expected->entryCount != loaded.entryCount ||
        expected->maxDegree != loaded.maxDegree)
        return false;
    for (int32_t u = 0; u < loaded.nodeCount; ++u) {
        const int32_t d = loaded.degree(u);
        if (expected->degree(u) != d ||
            !std::equal(loaded.neighbours(u), loaded.neighbours(u) + d, expected->neighbours(u)) ||
            std::memcmp(loaded.weights(u), expected->weights(u), sizeof(double) * size_t(d)) != 0)
            return false;
    }
    return true;
}

struct Table {
    int scale, edgeFactor;
};

void benchTable(const Table& t, uint64_t seed, int runs, bench::Verifier& verifier)
{
    const std::vector<reference::Arc> arcs = reference::generateRmat(seed, t.scale, t.edgeFactor);
    uint32_t maxId = 0;
    for (const reference::Arc& a : arcs)
        maxId = std::max({maxId, a.a, a.b});

    // The floor: the rows formatted and parsed, nothing else.
    double sourceSeconds = 1e30;
    for (int r = 0; r < runs; ++r) {
        reference::ArcArraySource source(arcs);
        const bench::Timer timer;
        uint64_t sum = 0;
        while (OneRow* row = source.nextRow()) {
            bool ok = false;
            sum += row->colAsKey(0, &ok) + row->colAsKey(1, &ok);
            sum += uint64_t(row->colAsDouble(2, &ok));
        }
        sourceSeconds = std::min(sourceSeconds, timer.seconds());
        if (sum == 1)
            std::puts("");
    }

    double best[kPhaseCount];
    std::fill(best, best + kPhaseCount, 1e30);
    double bestTotal = 1e30;
    long peakKb = 0, baseKb = 0;
    int32_t nodes = 0;
    int64_t entries = 0;
    int32_t maxDegree = 0;
    std::unique_ptr<AdjacencyGraph> loaded;
    std::vector<int32_t> loadedIds;
    loaderPhaseHook = &onPhase;
    for (int r = 0; r < runs; ++r) {
        QTemporaryDir dir;
        GlobalParameters parameters(dir.path());
        BenchItem item;
        item.setGlobalParameters(&parameters);
        reference::ArcArraySource source(arcs);
        item.setInputSource(0, &source);
        std::vector<int32_t> ids;
        malloc_trim(0);
        const long rssBefore = bench::statusKiB("VmRSS");
        bench::resetPeakRss();
        const bench::Timer timer;
        phaseStart = timer.start();
        std::unique_ptr<AdjacencyGraph> graph(loadArcGraph(
            &item, "A", "B", "Weight", dir.path() + "/BenchLoader_Tmp_1_1.gel_morvelin", ids,
            500000000, "Bench"));
        const double total = timer.seconds();
        if (r == 0) {
            peakKb = bench::peakRssKiB();
            baseKb = rssBefore;
        }
        if (!graph) {
            std::fprintf(stderr, "load failed\n");
            std::exit(1);
        }
        nodes = graph->nodeCount;
        entries = graph->entryCount;
        maxDegree = graph->maxDegree;
        bestTotal = std::min(bestTotal, total);
        for (int k = 0; k < kPhaseCount; ++k)
            best[k] = std::min(best[k], phaseSeconds[k]);
        if (r == runs - 1) {
            loaded = std::move(graph);
            loadedIds = std::move(ids);
        }
    }
    loaderPhaseHook = nullptr;
    const Reference ref = referencePhases(arcs, *loaded, loadedIds, maxId);
    const bool verified = verifier.enabled() && sameAsReference(arcs, *loaded, loadedIds);
    loaded.reset();

    const double mib = 1024.0 * 1024.0;
    const double graphBlock = double(entries) * 12.0 + 16.0 * (double(nodes) + 1);
    const double counter = 4.0 * double((uint64_t(maxId) + 1 + (1u << 17)) >> 17 << 17);
    const double perNode = 12.0 * double(nodes);
    const double spoolBuffer = 4.0 * mib;
    const double budget = graphBlock + counter + perNode + spoolBuffer;
    const double measured = double(peakKb - baseKb) * 1024.0;

    std::printf("table: scale %d, edge factor %d: %zu arcs, %d nodes, largest identifier %u, "
                "max degree %d\n",
                t.scale, t.edgeFactor, arcs.size(), nodes, maxId, maxDegree);
    std::printf("  %-22s %9.3f s  (%.0f ns/arc)\n", "source alone", sourceSeconds,
                sourceSeconds * 1e9 / double(arcs.size()));
    for (int k = 0; k < kPhaseCount; ++k)
        std::printf("  %-22s %9.3f s  (%.0f ns/arc)\n", kPhases[k], best[k],
                    best[k] * 1e9 / double(arcs.size()));
    std::printf("  %-22s %9.3f s  (%.0f ns/arc, best of %d)\n", "load total", bestTotal,
                bestTotal * 1e9 / double(arcs.size()), runs);
    std::printf("  second pass alternatives, arcs from memory (no spool read):\n");
    std::printf("    %-32s %9.3f s  (%.2f x the loader's second pass)\n",
                "bisection, one row at a time", ref.bisection, ref.bisection / best[3]);
    std::printf("    %-32s %9.3f s  (%.2f x the loader's second pass)\n",
                "identifier map, one at a time", ref.directMap, ref.directMap / best[3]);
    std::printf("  weight ordering alternatives, same lists:\n");
    std::printf("    %-32s %9.3f s  (%.2f x the pair sort)\n", "sorted permutation, then applied",
                ref.permutationSort, ref.permutationSort / ref.pairSort);
    std::printf("    %-32s %9.3f s  (results %s)\n", "pair sort (the host routine)", ref.pairSort,
                ref.sameOrder ? "identical" : "DIFFER");
    std::printf("  peak resident during the load: %.1f MiB above %.1f MiB before it\n",
                measured / mib, double(baseKb) / 1024.0);
    std::printf("  budget %.1f MiB = graph block %.1f + identifier counter %.1f + node table "
                "and positions %.1f + spool buffer %.1f; measured/budget %.3f\n",
                budget / mib, graphBlock / mib, counter / mib, perNode / mib, spoolBuffer / mib,
                measured / budget);
    if (verifier.enabled())
        verifier.check("loaded graph and the graph of reference/", verified);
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
    cli.add_option("--runs", runs, "loads per table; the best time counts")->capture_default_str();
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
    if (tables.empty())
        tables = {{17, 8}, {21, 8}};
    runs = std::max(1, runs);
    bench::QuietLog log;
    bench::Verifier verifier(common);
    for (const Table& t : tables)
        benchTable(t, seed, runs, verifier);
    return verifier.finish();
}
