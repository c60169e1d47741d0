#pragma once
// A list's weight ordering the simple way: sort a permutation of its
// positions by (weight, neighbour), then move the pairs into place cycle by
// cycle. The host's pair sort (sortDoubleIntNoAllocation), which the loader
// uses, must leave the same order; this is what its speed is measured
// against.
//
// Cost: O(n log n) comparisons and 4 bytes per entry of permutation (kept
// in perm between calls, so a sweep over many lists allocates once).

#include "graph/AdjacencyGraph.h"
#include "host/Sort.h"

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <vector>

namespace reference {

// Orders the n pairs (k[i], c[i]) by k, ties by c.
inline void permutationSort(double* k, int32_t* c, int n, std::vector<int>& perm)
{
    if (n < 2)
        return;
    perm.resize(size_t(n));
    for (int i = 0; i < n; ++i)
        perm[size_t(i)] = i;
    std::sort(perm.begin(), perm.end(),
              [k, c](int a, int b) { return k[a] < k[b] || (k[a] == k[b] && c[a] < c[b]); });
    for (int start = 0; start < n; ++start) {
        if (perm[size_t(start)] < 0)
            continue;
        const double k0 = k[start];
        const int32_t c0 = c[start];
        int dst = start;
        for (;;) {
            const int src = perm[size_t(dst)];
            perm[size_t(dst)] = -1 - src;
            if (src == start) {
                k[dst] = k0;
                c[dst] = c0;
                break;
            }
            k[dst] = k[src];
            c[dst] = c[src];
            dst = src;
        }
    }
}

// Every list laid out as in `layout` within the entry arrays (w, c),
// ordered by permutationSort, from the last node to the first as the loader
// orders them.
inline void permutationSortLists(const AdjacencyGraph& layout, double* w, int32_t* c)
{
    std::vector<int> perm;
    for (int32_t u = layout.nodeCount - 1; u >= 0; --u)
        permutationSort(w + layout.firstEntry(u), c + layout.firstEntry(u), layout.degree(u), perm);
}

// The same lists ordered by the host's pair sort, in the same order.
inline void pairSortLists(const AdjacencyGraph& layout, double* w, int32_t* c)
{
    int* scratch = nullptr;
    int scratchSize = 0;
    for (int32_t u = layout.nodeCount - 1; u >= 0; --u)
        sortDoubleIntNoAllocation(w + layout.firstEntry(u), c + layout.firstEntry(u), 0, layout.degree(u), &scratch,
                                  &scratchSize);
    std::free(scratch);
}

}  // namespace reference
