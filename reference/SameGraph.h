#pragma once
// Whether two graphs are the same to the bit: node and entry counts, the
// largest degree, and every node's list the same neighbours and weights
// (bits compared, so NaNs and signed zeros count) in the same order; and
// whether a loaded graph with its identifier table is the graph of
// reference/ for the same R-MAT table.
// Cost: O(n + m); loadedFromArcs adds graphFromIdentifiedArcs's.

#include "graph/AdjacencyGraph.h"
#include "reference/GraphFromArcs.h"
#include "reference/RmatGenerator.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace reference {

inline bool sameGraph(const AdjacencyGraph& a, const AdjacencyGraph& b)
{
    if (a.nodeCount != b.nodeCount || a.entryCount != b.entryCount || a.maxDegree != b.maxDegree)
        return false;
    for (int32_t u = 0; u < a.nodeCount; ++u) {
        const int32_t d = a.degree(u);
        if (b.degree(u) != d || !std::equal(a.neighbours(u), a.neighbours(u) + d, b.neighbours(u)) ||
            std::memcmp(a.weights(u), b.weights(u), sizeof(double) * size_t(d)) != 0)
            return false;
    }
    return true;
}

// The identifiers the same as identifiersOf gives (node i is ids[i]) and
// the graph the same as graphFromIdentifiedArcs builds.
inline bool loadedFromArcs(const std::vector<Arc>& arcs, const AdjacencyGraph& loaded,
                           const std::vector<int32_t>& ids)
{
    const std::vector<IdentifiedArc> identified = identifiedArcs(arcs);
    const std::vector<int64_t> expectedIds = identifiersOf(identified);
    return std::equal(ids.begin(), ids.end(), expectedIds.begin(), expectedIds.end()) &&
           sameGraph(*graphFromIdentifiedArcs(identified), loaded);
}

}  // namespace reference
