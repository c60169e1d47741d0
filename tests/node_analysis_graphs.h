#pragma once
// Graphs for the node-analysis tests, built the way the arc loader builds
// them (reference/GraphFromArcs.h): nodes are the identifiers that occur,
// numbered in ascending order, so no node is isolated, and each node's lists
// are ordered by weight. Random, R-MAT and example-file graphs.

#include "graph/AdjacencyGraph.h"
#include "reference/GraphFromArcs.h"
#include "reference/RmatGenerator.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace nagraphs {

using Arc = reference::IdentifiedArc;

// Arcs over any identifiers; no self-loop, no repeated pair.
inline std::unique_ptr<AdjacencyGraph> build(const std::vector<Arc>& arcs)
{
    return reference::graphFromIdentifiedArcs(arcs);
}

// Fine: 1 + k * 2^-46 (k = 0..3, so the lowest set bit of a weight is bit 6,
// bit 7 or none), now and then infinity, now and then a weight with every
// bit of its fraction in use.
enum class Weights { One, Integer, Real, Fine };

inline double drawWeight(std::mt19937_64& rng, Weights kind)
{
    switch (kind) {
    case Weights::One: return 1.0;
    case Weights::Integer: return double(std::uniform_int_distribution<int>(1, 9)(rng));
    case Weights::Fine: {
        const uint64_t draw = rng();
        if (draw % 61 == 0)
            return HUGE_VAL;
        if (draw % 53 == 0)
            return 0x1.0000000000001p0;
        return 1.0 + double(draw % 4) * 0x1p-46;
    }
    case Weights::Real: break;
    }
    return std::uniform_real_distribution<double>(0.01, 3.0)(rng);
}

// Erdos-Renyi style: m distinct pairs over n candidate nodes.
inline std::unique_ptr<AdjacencyGraph> random(uint64_t seed, int32_t n, int64_t m, Weights kind)
{
    std::mt19937_64 rng(seed);
    std::uniform_int_distribution<int32_t> node(0, n - 1);
    std::set<std::pair<int32_t, int32_t>> seen;
    std::vector<Arc> arcs;
    while (int64_t(arcs.size()) < m) {
        int32_t a = node(rng), b = node(rng);
        if (a == b)
            continue;
        if (a > b)
            std::swap(a, b);
        if (seen.insert({a, b}).second)
            arcs.push_back({a, b, drawWeight(rng, kind)});
    }
    return build(arcs);
}

// Power-law R-MAT graph; the generator's integer weights 1..100 are kept or
// replaced by the kind asked.
inline std::unique_ptr<AdjacencyGraph> rmat(uint64_t seed, int scale, int edgeFactor, Weights kind)
{
    std::mt19937_64 rng(seed ^ 0x9e3779b97f4a7c15ULL);
    std::vector<Arc> arcs;
    for (const reference::Arc& arc : reference::generateRmat(seed, scale, edgeFactor))
        arcs.push_back({arc.a, arc.b, kind == Weights::Integer ? double(arc.weight) : drawWeight(rng, kind)});
    return build(arcs);
}

// An arc table file with the header A,B,Weight.
inline std::unique_ptr<AdjacencyGraph> csv(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    std::vector<Arc> arcs;
    while (std::getline(in, line)) {
        std::replace(line.begin(), line.end(), ',', ' ');
        std::istringstream fields(line);
        Arc arc{};
        if (fields >> arc.a >> arc.b >> arc.w)
            arcs.push_back(arc);
    }
    return build(arcs);
}

inline std::string dataFile(const char* name) { return std::string(SNA_SOURCE_DIR) + "/examples/" + name; }

}  // namespace nagraphs
