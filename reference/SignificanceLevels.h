#pragma once
// Arc significance levels of the disparity filter, evaluated directly from
// the definition for every list entry of a graph. For the entry of node i
// towards v with weight w, and each end x with degree k and strength s
// (NodeStrength.h): alpha(x) = (1 - w/s)^(k-1), with w/s taken as 0 when s
// is not above 0, and alpha = 1 for a node with a single arc. The level is
// 1 - the smaller alpha, the comparison written as 'alpha(v) > alpha(i) ?
// alpha(i) : alpha(v)': with a NaN alpha (from an infinite weight) the two
// entries of one arc then get different levels, as the operator gives them.
//
// The result is in entry order: node 0's list first, each list in its own
// order, which for a loaded graph is also the order of the output rows.
// Requires each arc in both end nodes' lists with the same weight. Cost:
// O(m) pow calls, n + 2m doubles of memory.

#include "graph/AdjacencyGraph.h"
#include "reference/NodeStrength.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace reference {

inline std::vector<double> significanceLevels(const AdjacencyGraph& g)
{
    const int32_t n = g.nodeCount;
    std::vector<double> strength(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
        strength[size_t(i)] = nodeStrength(g, i);
    auto alpha = [&](int32_t node, double w) {
        const int32_t k = g.degree(node);
        const double s = strength[size_t(node)];
        const double p = s > 0 ? w / s : 0.0;
        return k >= 2 ? std::pow(1.0 - p, double(k - 1)) : 1.0;
    };
    std::vector<double> levels;
    levels.reserve(size_t(g.entryCount));
    for (int32_t i = 0; i < n; ++i)
        for (int32_t e = 0; e < g.degree(i); ++e) {
            const double w = g.weights(i)[e];
            const double ai = alpha(i, w), av = alpha(g.neighbours(i)[e], w);
            levels.push_back(1.0 - (av > ai ? ai : av));
        }
    return levels;
}

}  // namespace reference
