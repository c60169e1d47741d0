#pragma once
// A node's strength as the measures define it: the weights of its list
// added from the last entry to the first, starting from 0.0. The order of
// the additions decides the last bits of the sum, and every measure that
// uses a strength (weighted core numbers, leadership's weighted ranking,
// significance levels) is held to the bit against this order.
// Cost: O(degree).

#include "graph/AdjacencyGraph.h"

#include <cstdint>

namespace reference {

inline double nodeStrength(const AdjacencyGraph& g, int32_t u)
{
    double s = 0.0;
    for (int32_t k = g.degree(u) - 1; k >= 0; --k)
        s += g.weights(u)[k];
    return s;
}

}  // namespace reference
