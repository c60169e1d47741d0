#pragma once
// An AdjacencyGraph straight from arcs, for tests and benchmarks that need a
// graph without going through an arc table.
//
// graphFromArcs takes arcs between node numbers 0..n-1: degrees counted in
// an AllocatorVector, the graph allocated at its exact size, every arc
// appended at both ends in the given order and, unless asked otherwise, each
// node's lists ordered by weight (ties by neighbour) with the host's pair
// sort, as the arc loader orders them.
//
// graphFromIdentifiedArcs takes arcs between any identifiers and numbers the
// identifiers that occur in ascending order first, as the loader numbers
// them, so no node is isolated; identifiedArcs turns an R-MAT table into
// such arcs.
//
// Both require that no arc repeats a pair or joins a node to itself (the
// loader refuses such tables). Cost: O(m log d) time for m arcs, the graph
// plus O(n) of memory; graphFromIdentifiedArcs adds O(m log m) and two
// copies of the arcs.

#include "graph/AdjacencyGraph.h"
#include "graph/AllocatorVector.h"
#include "host/Sort.h"
#include "reference/RmatGenerator.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace reference {

struct NumberedArc {
    int32_t u, v;
    double w;
};

inline std::unique_ptr<AdjacencyGraph> graphFromArcs(int32_t n, const std::vector<NumberedArc>& arcs,
                                                     bool ordered = true)
{
    AllocatorVector degrees(17);
    degrees.ensureIndex(n > 0 ? n - 1 : 0, FillZero);
    degrees.size = n;
    for (const NumberedArc& a : arcs) {
        degrees[a.u] += 1;
        degrees[a.v] += 1;
    }
    auto graph = std::make_unique<AdjacencyGraph>(degrees);
    std::vector<int32_t> fill(size_t(n) + 1, 0);
    for (const NumberedArc& a : arcs) {
        graph->appendArc(a.u, a.v, a.w, fill.data());
        graph->appendArc(a.v, a.u, a.w, fill.data());
    }
    if (ordered) {
        int32_t scratchSize = 0;
        int32_t* scratch = nullptr;
        for (int32_t i = 0; i < n; ++i)
            sortDoubleIntNoAllocation(graph->weightStart[i], graph->neighbourStart[i], 0,
                                      graph->degree(i), &scratch, &scratchSize);
        std::free(scratch);
    }
    return graph;
}

struct IdentifiedArc {
    int64_t a, b;
    double w;
};

// The arcs of an R-MAT table with their weights as doubles.
inline std::vector<IdentifiedArc> identifiedArcs(const std::vector<Arc>& arcs)
{
    std::vector<IdentifiedArc> identified;
    identified.reserve(arcs.size());
    for (const Arc& a : arcs)
        identified.push_back({a.a, a.b, double(a.weight)});
    return identified;
}

// The identifiers that occur in the arcs, ascending: node i is identifiers[i].
inline std::vector<int64_t> identifiersOf(const std::vector<IdentifiedArc>& arcs)
{
    std::vector<int64_t> ids;
    ids.reserve(2 * arcs.size());
    for (const IdentifiedArc& arc : arcs) {
        ids.push_back(arc.a);
        ids.push_back(arc.b);
    }
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

inline std::unique_ptr<AdjacencyGraph> graphFromIdentifiedArcs(const std::vector<IdentifiedArc>& arcs)
{
    const std::vector<int64_t> ids = identifiersOf(arcs);
    auto number = [&](int64_t id) {
        return int32_t(std::lower_bound(ids.begin(), ids.end(), id) - ids.begin());
    };
    std::vector<NumberedArc> numbered;
    numbered.reserve(arcs.size());
    for (const IdentifiedArc& arc : arcs)
        numbered.push_back({number(arc.a), number(arc.b), arc.w});
    return graphFromArcs(int32_t(ids.size()), numbered);
}

}  // namespace reference
