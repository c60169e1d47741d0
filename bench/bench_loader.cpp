// Benchmark of the arc loader on R-MAT arc tables.
//
//   bench_loader [--scale S --edge-factor E]... [--seed N] [--runs R]
//
// Default: two tables, scale 17 / edge factor 8 (about 1M arcs) and scale 21
// / edge factor 8 (about 16M arcs). Each table is fed from memory through
// bench::ArcArraySource (rows formatted as text on the fly, as a reader of a
// file would hand them over) and loaded R times; the best time of each
// phase is reported: first pass (parse, check, count, spool), numbering,
// construction, second pass (spool read back into the graph), duplicate
// check and weight ordering. The source alone (formatting the rows) is
// timed too, as the floor under the first pass.
//
// Memory: the peak resident size (VmHWM) reached during one load, above the
// resident size just before it, against the budget: the graph block
// (entryCount x 12 bytes plus 16 bytes of positions per node), 4 bytes per
// identifier value up to the largest identifier (whole chunks of 2^17),
// the node table and next-entry positions (12 bytes per node) and the
// spool buffer (4 MiB). The peak is taken on the first load, before any
// freed memory of an earlier one can be reused.
#include "bench/RmatGenerator.h"
#include "graph/AdjacencyGraph.h"
#include "graph/ArcLoader.h"
#include "host/ActionItem.h"
#include "host/GlobalParameters.h"
#include "host/MainUI.h"

#include <QTemporaryDir>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

class QuietUI : public MainUIDelegate {
public:
    void addLog(int level, const QString& text) override
    {
        if (level == 1)
            std::fprintf(stderr, "log: %s\n", qPrintable(text));
    }
};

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
            phaseSeconds[k] = std::chrono::duration<double>(now - phaseStart).count();
    phaseStart = now;
}

// A field of /proc/self/status in kB.
long statusKb(const char* field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(field);
    while (std::getline(in, line))
        if (line.compare(0, n, field) == 0 && line[n] == ':')
            return std::atol(line.c_str() + n + 1);
    return -1;
}

// Resets VmHWM to the current resident size.
void resetPeak()
{
    std::FILE* f = std::fopen("/proc/self/clear_refs", "w");
    if (f) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

struct Table {
    int scale, edgeFactor;
};

void benchTable(const Table& t, uint64_t seed, int runs)
{
    const std::vector<bench::Arc> arcs = bench::generateRmat(seed, t.scale, t.edgeFactor);
    uint32_t maxId = 0;
    for (const bench::Arc& a : arcs)
        maxId = std::max({maxId, a.a, a.b});

    // The floor: the rows formatted and parsed, nothing else.
    double sourceSeconds = 1e30;
    for (int r = 0; r < runs; ++r) {
        bench::ArcArraySource source(arcs);
        const Clock::time_point start = Clock::now();
        uint64_t sum = 0;
        while (OneRow* row = source.nextRow()) {
            bool ok = false;
            sum += row->colAsKey(0, &ok) + row->colAsKey(1, &ok);
            sum += uint64_t(row->colAsDouble(2, &ok));
        }
        sourceSeconds = std::min(sourceSeconds,
                                 std::chrono::duration<double>(Clock::now() - start).count());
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
    loaderPhaseHook = &onPhase;
    for (int r = 0; r < runs; ++r) {
        QTemporaryDir dir;
        GlobalParameters parameters(dir.path());
        BenchItem item;
        item.setGlobalParameters(&parameters);
        bench::ArcArraySource source(arcs);
        item.setInputSource(0, &source);
        std::vector<int32_t> ids;
        malloc_trim(0);
        const long rssBefore = statusKb("VmRSS");
        resetPeak();
        const Clock::time_point start = Clock::now();
        phaseStart = start;
        std::unique_ptr<AdjacencyGraph> graph(loadArcGraph(
            &item, "A", "B", "Weight", dir.path() + "/BenchLoader_Tmp_1_1.gel_morvelin", ids,
            500000000, "Bench"));
        const double total = std::chrono::duration<double>(Clock::now() - start).count();
        if (r == 0) {
            peakKb = statusKb("VmHWM");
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
    }
    loaderPhaseHook = nullptr;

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
    std::printf("  peak resident during the load: %.1f MiB above %.1f MiB before it\n",
                measured / mib, double(baseKb) / 1024.0);
    std::printf("  budget %.1f MiB = graph block %.1f + identifier counter %.1f + node table "
                "and fill %.1f + spool buffer %.1f; measured/budget %.3f\n",
                budget / mib, graphBlock / mib, counter / mib, perNode / mib, spoolBuffer / mib,
                measured / budget);
}

}  // namespace

int main(int argc, char** argv)
{
    QuietUI ui;
    MainUI::setDelegate(&ui);
    std::vector<Table> tables;
    uint64_t seed = 1;
    int runs = 3;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--scale" && i + 1 < argc)
            tables.push_back({std::atoi(argv[++i]), 8});
        else if (arg == "--edge-factor" && i + 1 < argc && !tables.empty())
            tables.back().edgeFactor = std::atoi(argv[++i]);
        else if (arg == "--seed" && i + 1 < argc)
            seed = std::strtoull(argv[++i], nullptr, 10);
        else if (arg == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else {
            std::fprintf(stderr,
                         "usage: bench_loader [--scale S [--edge-factor E]]... [--seed N] [--runs R]\n");
            return 2;
        }
    }
    if (tables.empty())
        tables = {{17, 8}, {21, 8}};
    for (const Table& t : tables)
        benchTable(t, seed, runs);
    MainUI::setDelegate(nullptr);
    return 0;
}
