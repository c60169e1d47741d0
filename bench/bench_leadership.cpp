// Leadership ranking: seconds per iteration of each best-contact rule next
// to a plain sweep over the arc lists, on one graph with planted
// communities, in one run.
//
// The plain sweep (reference/PlainSweep.h) is the floor an iteration is
// measured against: for every node, the sum of its neighbours' previous
// values over its whole list, written to the node's new value. An iteration's cost is taken as
// (t(1 + K iterations) - t(1 iteration)) / K with minDelta = -1, so the
// one-time compilation of the contact plan drops out; the plan's cost is
// reported on its own.
//
// Verify: after each rule's timing, the result of the 1 + K iterations
// equals the step-by-step ranking of reference/ to the bit.
//
// Usage: bench_leadership [--arcs N (default 16000000)] [--iterations K (default 10)]
//                         [--inside S, share of draws inside communities (default 0.85)]
//                         [--no-verify]
#include "bench/Harness.h"
#include "graph/AdjacencyGraph.h"
#include "reference/GraphFromArcs.h"
#include "reference/Leadership.h"
#include "reference/PlainSweep.h"
#include "reference/PlantedCommunities.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    int64_t arcs = 16000000;
    int32_t iterations = 10;
    double insideShare = 0.85;
    bench::CommonOptions common;
    CLI::App cli{"Leadership ranking: seconds per iteration of each rule next to a plain sweep"};
    cli.add_option("--arcs", arcs, "arcs to draw")->capture_default_str();
    cli.add_option("--iterations", iterations, "iterations K timed after the first")->capture_default_str();
    cli.add_option("--inside", insideShare, "share of draws inside communities")->capture_default_str();
    bench::addCommonOptions(cli, common);
    CLI11_PARSE(cli, argc, argv);
    bench::QuietLog log;
    bench::Verifier verifier(common);

    reference::PlantedOptions o;
    o.nodes = int32_t(std::max<int64_t>(arcs / 8, 16));
    o.draws = arcs + arcs / 2;  // repeats inside small communities are dropped
    o.inside = insideShare;
    o.minCommunity = 8;
    o.maxCommunity = int32_t(std::max<int64_t>(o.nodes / 20, 10));
    bench::Timer timer;
    reference::PlantedGraph planted = reference::generatePlanted(2024, o);
    auto graph = reference::graphFromArcs(planted.nodeCount, planted.arcs);
    const double built = timer.seconds();
    planted.arcs = {};
    planted.arcs.shrink_to_fit();
    const AdjacencyGraph& g = *graph;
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
            auto rank = [&](int32_t count) {
                return bench::secondsOf([&] {
                    g.computeLeadership(result.data(), planted.community.data(), planted.communityCount, -1.0,
                                        count, sizeNorm, rule);
                });
            };
            const double one = rank(1);
            const double many = rank(1 + iterations);
            const double perIteration = (many - one) / iterations;
            std::printf("%-22s %-14s: %.4f s per iteration = %.2f x plain sweep; "
                        "call with 1 iteration %.3f s (setup and plan %.3f s)\n",
                        names[rule], sizeNorm ? "community size" : "simple", perIteration,
                        perIteration / plain, one, one - perIteration);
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
    return verifier.finish();
}
