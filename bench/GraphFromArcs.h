#pragma once
// An AdjacencyGraph straight from numbered arcs, for tests and benchmarks
// that need a graph without going through an arc table: degrees counted in
// an AllocatorVector, the graph allocated at its exact size, every arc
// appended at both ends and, unless asked otherwise, each node's lists
// ordered by weight (ties by neighbour) as the arc loader orders them.
// Arcs must not repeat a pair or join a node to itself.

#include "graph/AdjacencyGraph.h"
#include "graph/AllocatorVector.h"
#include "host/Sort.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace bench {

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

}  // namespace bench
