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
// Memory: the current degree and the position of every node side by side
// (8 bytes), the order (4 bytes) and the bucket starts in one allocation
// through the allocation stop titled "Node Analysis"; the degrees go to the
// output array at the end. The places of a list's coming neighbours, and the
// lists of the coming nodes, are fetched ahead of use.
#include "graph/AdjacencyGraph.h"

#include "graph/AllocationStop.h"

#include <cstdlib>
#include <cstring>

namespace {

// A node's current degree and its index in the order, side by side: the
// update of a neighbour reads and writes both, in one line.
struct Place {
    int32_t degree;
    int32_t position;
};

// How many entries ahead the update fetches a neighbour's place, and how
// many nodes ahead of the one peeled its list.
constexpr int32_t NeighboursAhead = 8;
constexpr int32_t ListsAhead = 2;

}  // namespace

void AdjacencyGraph::computeCoreNumbers(int32_t* coreNumber) const
{
    const int32_t n = nodeCount;
    if (n == 0)
        return;
    const size_t buckets = size_t(maxDegree) + 1;
    // One block: the places, then the order and the bucket starts.
    Place* place = static_cast<Place*>(
        guardedMalloc(sizeof(Place) * size_t(n) + sizeof(int32_t) * (size_t(n) + buckets), alloc_title::NodeAnalysis));
    int32_t* order = reinterpret_cast<int32_t*>(place + n);  // nodes by ascending current degree
    int32_t* bucket = order + n;  // degree -> first index of its bucket

    std::memset(bucket, 0, sizeof(int32_t) * buckets);
    for (int32_t u = 0; u < n; ++u)
        ++bucket[degree(u)];
    // Bucket ends, then each bucket filled from its end down, from the
    // highest node number: nodes of equal degree in ascending number, and
    // every bucket entry left at the start of its bucket.
    int32_t end = 0;
    for (size_t d = 0; d < buckets; ++d) {
        end += bucket[d];
        bucket[d] = end;
    }
    for (int32_t u = n - 1; u >= 0; --u) {
        const int32_t p = --bucket[degree(u)];
        place[u] = {degree(u), p};
        order[p] = u;
    }

    for (int32_t i = 0; i < n; ++i) {
        // The order ahead can still change, so the fetch may miss; it never
        // changes a result.
        if (i + ListsAhead < n)
            __builtin_prefetch(neighbours(order[i + ListsAhead]));
        const int32_t v = order[i];
        const int32_t dv = place[v].degree;
        const int32_t* list = neighbours(v);
        const int32_t d = degree(v);
        for (int32_t k = 0; k < d && k < NeighboursAhead; ++k)
            __builtin_prefetch(&place[list[k]], 1);
        for (int32_t k = 0; k < d; ++k) {
            if (k + NeighboursAhead < d)
                __builtin_prefetch(&place[list[k + NeighboursAhead]], 1);
            const int32_t u = list[k];
            const int32_t du = place[u].degree;
            if (du <= dv)
                continue;
            // Swap u with the first node of its bucket, then shrink the bucket.
            const int32_t pu = place[u].position;
            const int32_t pw = bucket[du];
            const int32_t w = order[pw];
            if (u != w) {
                order[pu] = w;
                place[w].position = pu;
                order[pw] = u;
                place[u].position = pw;
            }
            ++bucket[du];
            place[u].degree = du - 1;
        }
    }
    for (int32_t u = 0; u < n; ++u)
        coreNumber[u] = place[u].degree;
    std::free(place);
}
