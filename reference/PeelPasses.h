#pragma once
// Core numbers by peeling in passes, the way they are defined: the nodes
// with at least one arc sit in a PeelList from the highest number to the
// lowest; a pass at level L walks the list and removes every node that
// meets the removal test, gives it L and updates its neighbours at once (a
// neighbour further along already sees the update in the same pass); passes
// repeat at the same level while one removes a node. The peeling stops the
// moment the list is empty, even in the middle of a pass.
//
// - Standard: remaining degree <= L, the levels 1, 2, 3, ...; a removed node
//   lowers each neighbour's remaining degree by 1.
// - Weighted: L >= remaining strength (false when either is NaN), the
//   levels of weightedLevels; a removed node subtracts each entry's weight
//   from that neighbour's remaining strength, from its last entry to its
//   first. Nodes the levels never reach keep 0.0.
//
// The fast routines peel with buckets instead of passes; these loops are
// what they must equal, to the bit. Cost: each pass O(list length plus the
// removed nodes' lists), so O(largest core * n) for the standard peeling and
// O(levels * n) at least for the weighted one.

#include "analysis/ThresholdSlicer.h"
#include "graph/AdjacencyGraph.h"
#include "host/Sort.h"
#include "reference/NodeStrength.h"
#include "reference/PeelList.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace reference {

enum class Pass { RemovedNone, Removed, Emptied };

// One pass at level L from the head of the list to its end: every node that
// meets the removal test gets L, leaves the list and, unless the list is now
// empty (which ends the peeling at once), updates its neighbours.
template <class Value, class Test, class Update>
Pass passAt(PeelList& list, Value L, std::vector<Value>& core, Test removable, Update updateNeighbours)
{
    Pass result = Pass::RemovedNone;
    for (list.rewind(); !list.atEnd();) {
        const int32_t u = list.node();
        if (!removable(u)) {
            list.advance();
            continue;
        }
        core[size_t(u)] = L;
        list.removeCurrent();
        if (list.empty())
            return Pass::Emptied;
        result = Pass::Removed;
        updateNeighbours(u);
    }
    return result;
}

inline std::vector<int32_t> standardCoresByPasses(const AdjacencyGraph& g)
{
    const int32_t n = g.nodeCount;
    std::vector<int32_t> core(size_t(n), 0), left(static_cast<size_t>(n));
    for (int32_t u = 0; u < n; ++u)
        left[size_t(u)] = g.degree(u);
    PeelList list(n);
    for (int32_t u = n - 1; u >= 0; --u)
        if (g.degree(u) > 0)
            list.append(u);
    int32_t L = 1;
    while (!list.empty()) {
        const Pass pass = passAt(
            list, L, core, [&](int32_t u) { return left[size_t(u)] <= L; },
            [&](int32_t u) {
                for (int32_t k = g.degree(u) - 1; k >= 0; --k)
                    --left[size_t(g.neighbours(u)[k])];
            });
        if (pass == Pass::Emptied)
            break;
        if (pass == Pass::RemovedNone)
            ++L;
    }
    return core;
}

// The levels of a weighted peeling from the strengths of the listed nodes:
// all of them sorted ascending (repeats kept) when there are at most ncut,
// otherwise the sorted strengths at the threshold slicer's cuts (at most
// ncut slices, spacing 1). An ncut below 1 is taken as 1.
inline std::vector<double> weightedLevels(std::vector<double> strengths, int32_t ncut)
{
    ncut = std::max(ncut, 1);
    sortDouble(strengths.data(), 0, int(strengths.size()));
    if (int64_t(strengths.size()) <= ncut)
        return strengths;
    ThresholdSlicer slicer(int32_t(strengths.size()), strengths.data(), ncut, 1);
    std::vector<double> levels;
    for (int32_t i = 0; i < slicer.cutCount(); ++i)
        levels.push_back(strengths[size_t(slicer.cuts()[i])]);
    return levels;
}

// The strengths of the nodes with at least one arc, highest number first.
inline std::vector<double> listedStrengths(const AdjacencyGraph& g)
{
    std::vector<double> strengths;
    for (int32_t u = g.nodeCount - 1; u >= 0; --u)
        if (g.degree(u) > 0)
            strengths.push_back(nodeStrength(g, u));
    return strengths;
}

inline std::vector<double> weightedCoresByPasses(const AdjacencyGraph& g, const std::vector<double>& levels)
{
    const int32_t n = g.nodeCount;
    std::vector<double> core(size_t(n), 0.0), left(static_cast<size_t>(n));
    PeelList list(n);
    for (int32_t u = n - 1; u >= 0; --u) {
        left[size_t(u)] = nodeStrength(g, u);
        if (g.degree(u) > 0)
            list.append(u);
    }
    for (double L : levels) {
        Pass pass = Pass::Removed;
        while (pass == Pass::Removed)
            pass = passAt(
                list, L, core, [&](int32_t u) { return L >= left[size_t(u)]; },
                [&](int32_t u) {
                    for (int32_t k = g.degree(u) - 1; k >= 0; --k)
                        left[size_t(g.neighbours(u)[k])] -= g.weights(u)[k];
                });
        if (pass == Pass::Emptied)
            break;
    }
    return core;
}

inline std::vector<double> weightedCoresByPasses(const AdjacencyGraph& g, int32_t ncut)
{
    return weightedCoresByPasses(g, weightedLevels(listedStrengths(g), ncut));
}

}  // namespace reference
