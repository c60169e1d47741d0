// Leadership ranking: seconds per iteration of each best-contact rule next
// to a plain sweep over the arc lists, on one graph with planted
// communities, or on an R-MAT graph whose communities are runs of
// consecutive identifiers (the shape of the users' large tables), in one
// run.
//
// The plain sweep (reference/PlainSweep.h) is the floor an iteration is
// measured against: for every node, the sum of its neighbours' previous
// values over its whole list, written to the node's new value. An iteration's cost is taken as
// (t(1 + K iterations) - t(1 iteration)) / K with minDelta = -1, so the
// one-time preparation of the call's layout (the lists regrouped in place
// and given back at the end) drops out; its cost is reported on its own,
// and so is that of the one layout that serves all variants of an
// operator's run.
//
// Verify: after each rule's timing, the result of the 1 + K iterations
// equals the step-by-step ranking of reference/ to the bit.
//
// Usage: bench_leadership [--arcs N (default 16000000)] [--iterations K (default 10)]
//                         [--inside S, share of draws inside communities (default 0.85)]
//                         [--rmat SCALE:EDGEFACTOR, an R-MAT graph in place of the planted one]
//                         [--width W, identifiers per R-MAT community (default 7000)]
//                         [--rule R, time only best-contact rule R (0..2)]
//                         [--converge, also run every variant at default settings]
//                         [--no-verify]
#include "analysis/Leadership.h"
#include "bench/Harness.h"
#include "graph/AdjacencyGraph.h"
#include "reference/GraphFromArcs.h"
#include "reference/Leadership.h"
#include "reference/PlainSweep.h"
#include "reference/PlantedCommunities.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// An R-MAT graph numbered as the loader numbers it (ascending identifier)
// and communities of `width` consecutive identifiers, densely renumbered.
reference::PlantedGraph rmatWithRuns(int scale, int edgeFactor, uint32_t width)
{
    std::vector<reference::Arc> arcs = reference::generateRmat(1, scale, edgeFactor);
    std::vector<uint32_t> ids;
    ids.reserve(2 * arcs.size());
    for (const reference::Arc& arc : arcs) {
        ids.push_back(arc.a);
        ids.push_back(arc.b);
    }
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    ids.shrink_to_fit();
    auto number = [&](uint32_t id) {
        return int32_t(std::lower_bound(ids.begin(), ids.end(), id) - ids.begin());
    };
    reference::PlantedGraph g;
    g.nodeCount = int32_t(ids.size());
    g.arcs.reserve(arcs.size());
    for (const reference::Arc& arc : arcs)
        g.arcs.push_back({number(arc.a), number(arc.b), double(arc.weight)});
    arcs = {};
    uint32_t last = ~0u;
    for (uint32_t id : ids) {
        if (id / width != last) {
            last = id / width;
            ++g.communityCount;
        }
        g.community.push_back(g.communityCount - 1);
    }
    return g;
}

// The quiet log that also keeps the last line, for the iteration count.
class CountingLog : public bench::QuietLog {
public:
    void addLog(int level, const QString& text) override
    {
        bench::QuietLog::addLog(level, text);
        last = text;
    }
    QString last;
};

}  // namespace

int main(int argc, char** argv)
{
    int64_t arcs = 16000000;
    int32_t iterations = 10;
    double insideShare = 0.85;
    std::string rmat;
    uint32_t width = 7000;
    bool converge = false;
    int32_t onlyRule = -1;
    bench::CommonOptions common;
    CLI::App cli{"Leadership ranking: seconds per iteration of each rule next to a plain sweep"};
    cli.add_option("--arcs", arcs, "arcs to draw")->capture_default_str();
    cli.add_option("--iterations", iterations, "iterations K timed after the first")->capture_default_str();
    cli.add_option("--inside", insideShare, "share of draws inside communities")->capture_default_str();
    cli.add_option("--rmat", rmat, "SCALE:EDGEFACTOR: an R-MAT graph in place of the planted one");
    cli.add_option("--width", width, "identifiers per R-MAT community")->capture_default_str();
    cli.add_option("--rule", onlyRule, "time only this best-contact rule (0..2; all when absent)");
    cli.add_flag("--converge", converge, "also run every variant at default settings (minDelta 1e-8, "
                                         "up to 1000 iterations) and report its iterations");
    bench::addCommonOptions(cli, common);
    CLI11_PARSE(cli, argc, argv);
    CountingLog log;
    bench::Verifier verifier(common);

    reference::PlantedOptions o;
    o.nodes = int32_t(std::max<int64_t>(arcs / 8, 16));
    o.draws = arcs + arcs / 2;  // repeats inside small communities are dropped
    o.inside = insideShare;
    o.minCommunity = 8;
    o.maxCommunity = int32_t(std::max<int64_t>(o.nodes / 20, 10));
    bench::Timer timer;
    int scale = 0, edgeFactor = 0;
    if (!rmat.empty() && (std::sscanf(rmat.c_str(), "%d:%d", &scale, &edgeFactor) != 2 || scale < 2 ||
                          scale > 30 || edgeFactor < 1 || width < 1)) {
        std::fprintf(stderr, "--rmat takes SCALE:EDGEFACTOR, --width a positive count\n");
        return 2;
    }
    reference::PlantedGraph planted =
        rmat.empty() ? reference::generatePlanted(2024, o) : rmatWithRuns(scale, edgeFactor, width);
    auto graph = reference::graphFromArcs(planted.nodeCount, planted.arcs);
    const double built = timer.seconds();
    planted.arcs = {};
    planted.arcs.shrink_to_fit();
    AdjacencyGraph& g = *graph;
    const int32_t n = g.nodeCount;

    // How much of the arc mass lies inside communities.
    int64_t inside = 0;
    for (int32_t i = 0; i < n; ++i)
        for (int32_t k = 0; k < g.degree(i); ++k)
            inside += planted.community[size_t(g.neighbours(i)[k])] == planted.community[size_t(i)];
    std::vector<int32_t> sizes(size_t(planted.communityCount), 0);
    for (int32_t c : planted.community)
        sizes[size_t(c)] += 1;
    std::sort(sizes.begin(), sizes.end());
    std::printf("graph: %d nodes, %lld arcs, max degree %d, %d communities (sizes %d .. median %d .. %d), "
                "%.1f%% of arc entries inside their community; built in %.1f s\n",
                n, (long long)(g.entryCount / 2), g.maxDegree, planted.communityCount, sizes.front(),
                sizes[sizes.size() / 2], sizes.back(), 100.0 * double(inside) / double(g.entryCount),
                built);

    std::vector<double> a(size_t(n), 1.0), b(size_t(n), 0.0);
    double checksum = reference::plainSweep(g, a.data(), b.data());  // warm-up
    const double sweep = bench::secondsOf([&] {
        for (int32_t it = 0; it < iterations; ++it) {
            checksum += reference::plainSweep(g, (it & 1 ? b : a).data(), (it & 1 ? a : b).data());
            std::fill(b.begin(), b.end(), 1.0);
        }
    }) / iterations;
    // The fill is not part of a sweep: time it alone and take it off.
    const double fill = bench::secondsOf([&] {
        for (int32_t it = 0; it < iterations; ++it)
            std::fill(b.begin(), b.end(), 1.0);
    });
    const double plain = sweep - fill / iterations;
    std::printf("plain sweep: %.4f s per pass (checksum %g)\n", plain, checksum);

    std::vector<double> result(static_cast<size_t>(n));
    static const char* const names[3] = {"HeaviestWeight", "HighestRanking", "HighestWeightedRanking"};
    for (bool sizeNorm : {false, true}) {
        for (int32_t rule = 0; rule < 3; ++rule) {
            if (onlyRule >= 0 && rule != onlyRule)
                continue;
            auto rank = [&](int32_t count) {
                return bench::secondsOf([&] {
                    g.computeLeadership(result.data(), planted.community.data(), planted.communityCount, -1.0,
                                        count, sizeNorm, rule);
                });
            };
            const double one = rank(1);
            const long before = bench::statusKiB("VmRSS");
            bench::resetPeakRss();
            const double many = rank(1 + iterations);
            const double workBytes = 1024.0 * double(bench::peakRssKiB() - before);
            const double perIteration = (many - one) / iterations;
            std::printf("%-22s %-14s: %.4f s per iteration = %.2f x plain sweep; "
                        "call with 1 iteration %.3f s (the layout made and given back, and the first "
                        "iteration, which gathers no value); working memory %.0f MB = %.2f bytes per arc\n",
                        names[rule], sizeNorm ? "community size" : "simple", perIteration,
                        perIteration / plain, one, workBytes / 1e6,
                        workBytes / double(g.entryCount / 2));
            if (verifier.enabled()) {
                const reference::LeadershipRun steps = reference::leadershipStepByStep(
                    g, planted.community.data(), planted.communityCount, -1.0, 1 + iterations, sizeNorm,
                    rule);
                const std::string what = std::string(names[rule]) + (sizeNorm ? ", community size," : ",") +
                                         " kernel and step-by-step ranking";
                verifier.check(what.c_str(), std::memcmp(steps.values.data(), result.data(),
                                                         sizeof(double) * size_t(n)) == 0);
            }
        }
    }
    {
        // The operator's way: one layout for every variant, prepared by the
        // first ranking (timed here with one iteration of it).
        bench::Timer timer;
        double prepared = 0.0;
        {
            LeadershipLayout layout(g, planted.community.data(), planted.communityCount);
            layout.rank(result.data(), -1.0, 1, false, HighestRanking, nullptr);
            prepared = timer.seconds();
            timer.restart();
        }
        std::printf("one layout for all variants: prepared (with one iteration) in %.3f s, lists given back in "
                    "%.3f s (the operator, which releases the graph next, leaves them)\n",
                    prepared, timer.seconds());
    }
    if (converge)
        for (bool sizeNorm : {false, true})
            for (int32_t rule = 0; rule < 3; ++rule) {
                if (onlyRule >= 0 && rule != onlyRule)
                    continue;
                const double seconds = bench::secondsOf([&] {
                    g.computeLeadership(result.data(), planted.community.data(), planted.communityCount,
                                        1e-8, 1000, sizeNorm, rule);
                });
                std::printf("default settings, %-22s %-14s: %.2f s, %s\n", names[rule],
                            sizeNorm ? "community size" : "simple", seconds,
                            log.last.trimmed().toLocal8Bit().constData());
            }
    return verifier.finish();
}
