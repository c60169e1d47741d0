#pragma once
// The plain sweep over the arc lists: for every node, the sum of its
// neighbours' previous values over its whole list, written as the node's
// new value. It is the floor a leadership iteration is measured against
// (one pass over every list, no community bookkeeping).
//
// Returns the sum of the new values, so that the work cannot be dropped.
// Cost: O(n + m), no memory.

#include "graph/AdjacencyGraph.h"

#include <cstdint>

namespace reference {

inline double plainSweep(const AdjacencyGraph& g, const double* prev, double* next)
{
    const int32_t n = g.nodeCount;
    double total = 0.0;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t* nb = g.neighbours(i);
        const int32_t d = g.degree(i);
        double sum = 0.0;
        for (int32_t k = 0; k < d; ++k)
            sum += prev[nb[k]];
        next[i] = sum;
        total += sum;
    }
    return total;
}

}  // namespace reference
