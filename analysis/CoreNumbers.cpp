// Standard core number (k-core decomposition) of every node.
//
// What it computes: coreNumber[u] = the largest k such that u belongs to a
// subgraph in which every node has at least k neighbours. A node without any
// arc gets 0 (the arc loader's graphs have none).
//
// What it requires: a simple undirected graph (no self-loop, no repeated
// neighbour, each arc in both end nodes' lists).
//
// How: the bucket algorithm of V. Batagelj and M. Zaversnik, "An O(m)
// Algorithm for Cores Decomposition of Networks", 2003. Nodes are kept in
// one array sorted by current degree, with the start of every degree's
// bucket; the node of smallest current degree is taken in turn and fixed at
// that degree, and each neighbour of higher current degree moves to the
// front of its bucket and drops one degree: a swap and a bucket-start
// increment, O(1).
//
// Why: peeling by passes at levels 1, 2, ... gives the same numbers (a node
// leaves at the first level L at which its degree among the nodes left falls
// to L or below, which is its core number), but costs the largest core number
// times the node count; this costs O(N + entries + maxDegree).
//
// Memory: the degrees are kept in the output array; three working arrays
// (position, order, bucket starts) in one allocation through the allocation
// stop titled "Node Analysis".
#include "graph/AdjacencyGraph.h"

#include "graph/AllocationStop.h"

#include <cstdlib>
#include <cstring>

void AdjacencyGraph::computeCoreNumbers(int32_t* coreNumber) const
{
    const int32_t n = nodeCount;
    if (n == 0)
        return;
    const size_t buckets = size_t(maxDegree) + 1;
    int32_t* block = guardedArray<int32_t>(2 * size_t(n) + buckets, alloc_title::NodeAnalysis);
    int32_t* position = block;       // node -> index in order
    int32_t* order = block + n;      // nodes by ascending current degree
    int32_t* bucket = block + 2 * size_t(n);  // degree -> first index of its bucket
    int32_t* current = coreNumber;   // current degree, final core number

    std::memset(bucket, 0, sizeof(int32_t) * buckets);
    for (int32_t u = 0; u < n; ++u) {
        current[u] = degree(u);
        ++bucket[current[u]];
    }
    int32_t start = 0;
    for (size_t d = 0; d < buckets; ++d) {
        const int32_t count = bucket[d];
        bucket[d] = start;
        start += count;
    }
    for (int32_t u = 0; u < n; ++u) {
        position[u] = bucket[current[u]]++;
        order[position[u]] = u;
    }
    for (size_t d = buckets - 1; d > 0; --d)
        bucket[d] = bucket[d - 1];
    bucket[0] = 0;

    for (int32_t i = 0; i < n; ++i) {
        const int32_t v = order[i];
        const int32_t dv = current[v];
        const int32_t* list = neighbours(v);
        const int32_t d = degree(v);
        for (int32_t k = 0; k < d; ++k) {
            const int32_t u = list[k];
            const int32_t du = current[u];
            if (du <= dv)
                continue;
            // Swap u with the first node of its bucket, then shrink the bucket.
            const int32_t pu = position[u];
            const int32_t pw = bucket[du];
            const int32_t w = order[pw];
            if (u != w) {
                order[pu] = w;
                position[w] = pu;
                order[pw] = u;
                position[u] = pw;
            }
            ++bucket[du];
            current[u] = du - 1;
        }
    }
    std::free(block);
}
