#pragma once
// Graphs with planted communities for the leadership tests and benchmark: a
// degree-corrected planted partition in the manner of the LFR benchmark
// (A. Lancichinetti, S. Fortunato, F. Radicchi, "Benchmark graphs for
// testing community detection algorithms", Phys. Rev. E 78, 2008), drawn
// Chung-Lu style.
//
// Every node gets a Pareto-distributed propensity (exponent degreeExponent,
// so degrees follow a power law) and every community a Pareto-distributed
// size between minCommunity and maxCommunity, so sizes spread over a wide
// range. An arc draw picks its first end by propensity over all nodes; with
// probability inside the second end is drawn by propensity within the first
// end's community, otherwise over all nodes. Self-loops and repeated pairs
// are dropped, weights are integers 1..100 (so equal weights are common),
// node numbers are shuffled so that communities are not ranges of numbers,
// and the nodes without arcs are left out: the result is numbered 0..N-1 like
// a loaded graph, with dense community indices 0..C-1. graphFromArcs
// (GraphFromArcs.h) turns the arcs into the graph the loader would build.
//
// Cost: O(draws * log N) time, about 16 bytes per drawn arc of memory.

#include "reference/GraphFromArcs.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

namespace reference {

using PlantedArc = NumberedArc;

struct PlantedGraph {
    int32_t nodeCount = 0;
    std::vector<PlantedArc> arcs;
    std::vector<int32_t> community;  // per node, 0..communityCount-1
    int32_t communityCount = 0;
};

struct PlantedOptions {
    int32_t nodes = 1000;          // nodes drawn (those left without arcs are dropped)
    int64_t draws = 8000;          // arc draws (repeats and self-loops dropped)
    double inside = 0.85;          // share of draws that stay inside the community
    double degreeExponent = 2.2;   // power law of the propensities
    double sizeExponent = 2.0;     // power law of the community sizes
    int32_t minCommunity = 3;
    int32_t maxCommunity = 1000;
};

inline PlantedGraph generatePlanted(uint64_t seed, const PlantedOptions& o)
{
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const int32_t n = o.nodes;
    auto pareto = [&](double lo, double exponent) {
        return lo * std::pow(1.0 - unit(rng), -1.0 / (exponent - 1.0));
    };

    // Communities: consecutive ranges of the provisional numbers.
    std::vector<int32_t> start;  // community k holds start[k]..start[k+1]-1
    std::vector<int32_t> provisional(static_cast<size_t>(n));
    for (int32_t at = 0; at < n;) {
        const double s = std::min(pareto(double(o.minCommunity), o.sizeExponent),
                                  double(o.maxCommunity));
        const int32_t size = std::min(int32_t(s), n - at);
        start.push_back(at);
        for (int32_t i = at; i < at + size; ++i)
            provisional[size_t(i)] = int32_t(start.size() - 1);
        at += size;
    }
    start.push_back(n);

    // Propensities, capped so that the heaviest node does not dominate.
    std::vector<double> cumulative(size_t(n) + 1, 0.0);
    const double cap = std::sqrt(double(o.draws)) * 4.0;
    for (int32_t i = 0; i < n; ++i)
        cumulative[size_t(i) + 1] = cumulative[size_t(i)] + std::min(pareto(1.0, o.degreeExponent), cap);
    auto drawIn = [&](int32_t from, int32_t to) {
        const double x = cumulative[size_t(from)] +
                         unit(rng) * (cumulative[size_t(to)] - cumulative[size_t(from)]);
        auto it = std::upper_bound(cumulative.begin() + from + 1, cumulative.begin() + to + 1, x);
        return std::min(int32_t(it - cumulative.begin()) - 1, to - 1);
    };

    std::vector<uint64_t> keys;
    keys.reserve(size_t(o.draws));
    for (int64_t e = 0; e < o.draws; ++e) {
        const int32_t u = drawIn(0, n);
        const int32_t c = provisional[size_t(u)];
        const bool stay = unit(rng) < o.inside && start[size_t(c) + 1] - start[size_t(c)] > 1;
        const int32_t v = stay ? drawIn(start[size_t(c)], start[size_t(c) + 1]) : drawIn(0, n);
        if (u == v)
            continue;
        keys.push_back((uint64_t(std::min(u, v)) << 32) | uint32_t(std::max(u, v)));
    }
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());

    // Shuffle the numbers, then keep the nodes with arcs in ascending order.
    std::vector<int32_t> perm(static_cast<size_t>(n));
    std::iota(perm.begin(), perm.end(), 0);
    std::shuffle(perm.begin(), perm.end(), rng);
    std::vector<int32_t> final(size_t(n), -1);
    for (uint64_t k : keys) {
        final[size_t(perm[size_t(k >> 32)])] = 0;
        final[size_t(perm[size_t(k & 0xffffffffu)])] = 0;
    }
    PlantedGraph g;
    std::vector<int32_t> communityOf(size_t(n), -1);  // by shuffled number
    for (int32_t i = 0; i < n; ++i)
        communityOf[size_t(perm[size_t(i)])] = provisional[size_t(i)];
    std::vector<int32_t> denseCommunity(start.size(), -1);
    for (int32_t x = 0; x < n; ++x) {
        if (final[size_t(x)] < 0)
            continue;
        final[size_t(x)] = g.nodeCount++;
        int32_t& d = denseCommunity[size_t(communityOf[size_t(x)])];
        if (d < 0)
            d = g.communityCount++;
        g.community.push_back(d);
    }
    std::uniform_int_distribution<int> weight(1, 100);
    g.arcs.reserve(keys.size());
    for (uint64_t k : keys)
        g.arcs.push_back({final[size_t(perm[size_t(k >> 32)])],
                          final[size_t(perm[size_t(k & 0xffffffffu)])], double(weight(rng))});
    std::shuffle(g.arcs.begin(), g.arcs.end(), rng);
    return g;
}

}  // namespace reference
