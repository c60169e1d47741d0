// Benchmark of the social degree kernel alone on an arc table read from CSV.
//
//   bench_social_degree --arcs CSV [--ncpu N] [--rounds R]
//
// Loads the table once through the arc loader, then times R calls of
// computeSocialDegrees with the given ncpu (default 1), printing every
// round's seconds, the best and the median, a digest of the two result
// arrays and whether the lists came back as they were. Pin the process
// (taskset) for one-core figures.
#include "app/table/CsvReader.h"
#include "bench/Harness.h"
#include "graph/AdjacencyGraph.h"
#include "graph/AllocationStop.h"
#include "graph/ArcLoader.h"
#include "host/GlobalParameters.h"
#include "operators/ActionNodeAnalysis.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <omp.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// FNV-1a over 64-bit words.
struct Digest {
    uint64_t h = 1469598103934665603ULL;
    void mix(uint64_t x) { h = (h ^ x) * 1099511628211ULL; }
};

uint64_t listDigest(const AdjacencyGraph& g)
{
    Digest d;
    for (int32_t u = 0; u < g.nodeCount; ++u)
        for (int32_t k = 0; k < g.degree(u); ++k) {
            uint64_t bits;
            std::memcpy(&bits, &g.weights(u)[k], sizeof bits);
            d.mix(uint64_t(uint32_t(g.neighbours(u)[k])));
            d.mix(bits);
        }
    return d.h;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::string arcsPath;
    int ncpu = 1, rounds = 5;
    CLI::App cli{"the social degree kernel alone on an arc table"};
    cli.add_option("--arcs", arcsPath, "the arc table (CSV with columns A, B, Weight)")->required();
    cli.add_option("--ncpu", ncpu, "the kernel's ncpu")->capture_default_str();
    cli.add_option("--rounds", rounds, "timed calls")->capture_default_str();
    CLI11_PARSE(cli, argc, argv);
    bench::QuietLog log;
    QTemporaryDir work;

    QString error;
    std::unique_ptr<CsvReader> reader = CsvReader::open(QString::fromStdString(arcsPath), ',', &error);
    if (!reader) {
        std::fprintf(stderr, "%s\n", error.toLocal8Bit().constData());
        return 1;
    }
    GlobalParameters parameters(work.path());
    ActionNodeAnalysis item(XMLNode::emptyNode(), &parameters);
    item.setInputSource(0, reader.get());
    std::vector<int32_t> ids;
    std::unique_ptr<AdjacencyGraph> g(loadArcGraph(&item, "A", "B", "Weight", work.path() + "/spool.gel_morvelin",
                                                   ids, item.maxNodeIdx, alloc_title::NodeAnalysis));
    if (!g)
        return 1;
    std::printf("graph: %d nodes, %lld arcs, largest degree %d\n", g->nodeCount, (long long)(g->entryCount / 2),
                g->maxDegree);
    const uint64_t before = listDigest(*g);
    const size_t n = size_t(g->nodeCount);
    std::vector<int64_t> social(n), best(n);
    const int all = omp_get_max_threads();
    std::vector<double> seconds;
    for (int r = 0; r < std::max(1, rounds); ++r) {
        omp_set_num_threads(all);  // a call sets the runtime's count for later ones
        seconds.push_back(bench::secondsOf([&] { g->computeSocialDegrees(social.data(), best.data(), ncpu); }));
        std::printf("round %d: %.3f s\n", r + 1, seconds.back());
    }
    Digest d;
    for (size_t u = 0; u < n; ++u) {
        d.mix(uint64_t(social[u]));
        d.mix(uint64_t(best[u]));
    }
    std::vector<double> sorted = seconds;
    std::sort(sorted.begin(), sorted.end());
    std::printf("best %.3f s, median %.3f s\n", sorted.front(), sorted[sorted.size() / 2]);
    std::printf("results digest %016llx; lists %s\n", (unsigned long long)d.h,
                listDigest(*g) == before ? "as they were" : "CHANGED");
    return listDigest(*g) == before ? 0 : 1;
}
