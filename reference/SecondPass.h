#pragma once
// The arc loader's second pass done the simple ways, with the arcs taken
// from memory instead of the spool: one row at a time, each arc's two ends
// numbered either by a bisection in the identifier table (findNodeIndex)
// or through a plain map from identifier to node number, then appended at
// both ends. They are what the loader's own second pass is measured
// against; the lists they leave are in arc order, not yet ordered by
// weight.
//
// Requires a graph allocated with the loaded graph's degrees (emptyGraphLike)
// and a fill array of n zeros. Cost: O(m log n) for the bisection, O(m) for
// the map plus 4 bytes per identifier value up to the largest.

#include "graph/AdjacencyGraph.h"
#include "graph/AllocatorVector.h"
#include "graph/ArcLoader.h"
#include "reference/RmatGenerator.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace reference {

// A fresh graph with g's degrees and no arc yet.
inline std::unique_ptr<AdjacencyGraph> emptyGraphLike(const AdjacencyGraph& g)
{
    AllocatorVector degrees(17);
    degrees.ensureIndex(g.nodeCount, FillNone);
    for (int32_t i = 0; i < g.nodeCount; ++i)
        degrees[i] = g.degree(i);
    degrees.size = g.nodeCount;
    return std::make_unique<AdjacencyGraph>(degrees);
}

// Appends every arc at both ends, its ends numbered by number(identifier).
template <class Number>
void appendArcsOneByOne(AdjacencyGraph& g, const std::vector<Arc>& arcs, Number&& number, int32_t* fill)
{
    for (const Arc& a : arcs) {
        const int32_t u = number(a.a), v = number(a.b);
        g.appendArc(u, v, double(a.weight), fill);
        g.appendArc(v, u, double(a.weight), fill);
    }
}

// The second pass with a bisection in the identifier table per end.
inline void secondPassByBisection(AdjacencyGraph& g, const std::vector<Arc>& arcs,
                                  const std::vector<int32_t>& ids, int32_t* fill)
{
    appendArcsOneByOne(g, arcs, [&ids](uint32_t id) { return findNodeIndex(ids, int32_t(id)); }, fill);
}

// The map from identifier (0..maxId) to node number that the plain second
// pass reads; identifiers that are no node map to 0.
inline std::vector<int32_t> identifierMap(const std::vector<int32_t>& ids, uint32_t maxId)
{
    std::vector<int32_t> map(size_t(maxId) + 1);
    for (size_t i = 0; i < ids.size(); ++i)
        map[size_t(ids[i])] = int32_t(i);
    return map;
}

// The second pass through the identifier map.
inline void secondPassByMap(AdjacencyGraph& g, const std::vector<Arc>& arcs, const std::vector<int32_t>& map,
                            int32_t* fill)
{
    appendArcsOneByOne(g, arcs, [&map](uint32_t id) { return map[id]; }, fill);
}

}  // namespace reference
