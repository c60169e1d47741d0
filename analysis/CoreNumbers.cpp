// Standard core number (k-core decomposition) of every node.
//
// What it computes: coreNumber[u] = the largest k such that u belongs to a
// subgraph in which every node has at least k neighbours. A node without any
// arc gets 0 (the arc loader's graphs have none).
//
// What it requires: a simple undirected graph (no self-loop, no repeated
// neighbour, each arc in both end nodes' lists).
//
// How: peeling level by level. At level k the nodes left whose current degree
// is k form the front; each front node is removed and lowers by one the
// current degree of every neighbour above k, and a neighbour that falls to k
// joins the front of the same level. A current degree never falls below the
// level, so a node's current degree when it leaves is its core number. The
// nodes still to place sit in a list kept in ascending number; each level's
// scan of the list finds the front and drops the nodes gone, and a level
// without any node at its degree is skipped by going to the smallest degree
// left.
//
// Why: core numbers do not depend on the order of the removals, so peeling by
// passes at levels 1, 2, ... gives the same numbers but costs the largest core
// number times the node count. Here an update is one read and one write of
// the neighbour's degree and no branch on it (a neighbour at k or below, gone
// or waiting in the front, is lowered by 0), so that the updates cost the
// memory traffic only; the scans cost the list's length per level, which falls
// as the nodes leave: the sum over the nodes of their core number plus one.
// O(N + entries + that sum).
//
// Memory: the current degrees, the list and the front (4 bytes per node
// each), in one allocation through the allocation stop titled "Node
// Analysis"; the degrees go to coreNumber at the end. The lists of the coming
// front nodes, and the degrees of a list's coming neighbours, are fetched
// ahead of use.
#include "graph/AdjacencyGraph.h"

#include "graph/AllocationStop.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// How many entries ahead the update fetches a neighbour's degree, and how
// many front nodes ahead of the one removed its list.
constexpr int32_t NeighboursAhead = 8;
constexpr int32_t ListsAhead = 4;

}  // namespace

void AdjacencyGraph::computeCoreNumbers(int32_t* coreNumber) const
{
    const int32_t n = nodeCount;
    if (n == 0)
        return;
    // One block, in huge pages where the system gives them (the degrees are
    // read and written at random): the current degrees (the core numbers
    // once gone), the list, the front.
    int32_t* current = static_cast<int32_t*>(
        guardedLargeMalloc(sizeof(int32_t) * 3 * size_t(n), alloc_title::NodeAnalysis));
    int32_t* list = current + n;
    int32_t* front = list + n;
    for (int32_t u = 0; u < n; ++u) {
        current[u] = degree(u);
        list[u] = u;
    }

    int32_t listed = n;
    int32_t k = 0;
    while (listed > 0) {
        // The scan: the nodes at degree k join the front; those above stay.
        int32_t fronted = 0, kept = 0, smallest = INT_MAX;
        for (int32_t i = 0; i < listed; ++i) {
            const int32_t u = list[i];
            const int32_t d = current[u];
            if (d == k) {
                front[fronted++] = u;
            } else if (d > k) {
                list[kept++] = u;
                smallest = d < smallest ? d : smallest;
            }
        }
        listed = kept;
        if (fronted == 0) {
            k = smallest;  // no node at this degree: the next that has one
            continue;
        }
        for (int32_t j = 0; j < fronted; ++j) {
            // The front ahead can still grow, so the fetch may fall short; it
            // never changes a result.
            if (j + ListsAhead < fronted)
                __builtin_prefetch(neighbours(front[j + ListsAhead]));
            const int32_t v = front[j];
            const int32_t* adjacent = neighbours(v);
            const int32_t d = degree(v);
            for (int32_t e = 0; e < d && e < NeighboursAhead; ++e)
                __builtin_prefetch(&current[adjacent[e]], 1);
            for (int32_t e = 0; e < d; ++e) {
                if (e + NeighboursAhead < d) {
                    const int32_t ahead = adjacent[e + NeighboursAhead];
                    __builtin_prefetch(&current[ahead], 1);
                }
                const int32_t u = adjacent[e];
                // Computed, not branched on: whether a neighbour is above k
                // follows no pattern the processor could guess.
                const int32_t was = current[u];
                const int32_t above = int32_t(was > k);
                current[u] = was - above;
                if (was == k + 1)
                    front[fronted++] = u;
            }
        }
        ++k;
    }
    std::memcpy(coreNumber, current, sizeof(int32_t) * size_t(n));
    std::free(current);
}
