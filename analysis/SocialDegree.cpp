// Social degree: the number of triangles through every node, and the largest
// social degree among each node's neighbours.
//
// What it computes. socialDegree[u] = the number of arcs v-w with both v and
// w neighbours of u, that is the number of triangles u-v-w.
// maxNeighbourSocialDegree[u] = the largest socialDegree[v] over u's
// neighbours v (0 for a node without neighbours). Both are 64-bit: the
// triangles through a hub can exceed 2^31.
//
// What it requires: a simple graph (no self-loop, no repeated neighbour,
// each arc in both end nodes' lists), as the arc loader builds it.
//
// How. Nodes are ranked by (degree, node number) with a counting sort, and
// every arc is oriented from its lower-ranked to its higher-ranked end. The
// forward lists, renumbered by rank and sorted, form a second compact
// adjacency structure (Chiba and Nishizeki, "Arboricity and subgraph listing
// algorithms", SIAM J. Comput. 14, 1985; Schank and Wagner, "Finding,
// counting and listing all triangles in large graphs", WEA 2005). Each
// triangle r < s < t (ranks) is found exactly once, while scanning r: s is in
// r's forward list and t in the merge of r's and s's forward lists past s.
// Its three corners are credited without a write per triangle: the scan of r
// counts, for every entry of r's forward list, how many triangles it closed
// as the middle corner s plus as the top corner t, in a small per-thread
// array as long as the longest forward list; after the scan, r's own total
// and each non-zero entry are added to the shared counts with one atomic add,
// so atomics are at most one per arc and per node.
//
// Why: the degree order bounds every forward list by sqrt(2 * arcs), so the
// cost is O(arcs^1.5) in the worst case and far less on social graphs, where
// the simple mark loop pays the full neighbour lists of the hubs for every
// node next to them.
//
// Threads: T = ncpu if 1 <= ncpu < omp_get_max_threads(), otherwise the
// maximum; nested parallelism is switched off and T becomes the thread count
// of later parallel regions (both settings stay in force after the call).
// One parallel region does the forward degrees, the forward lists and the
// counting (dynamic schedule); the maximum over neighbours follows serially.
// Counts are exact integers, so the results do not depend on T.
//
// Memory: rank (4 bytes per node), forward offsets (8 bytes per node),
// forward lists (4 bytes per arc), a degree histogram, and T times the
// longest forward list in 4-byte counters. The per-rank counts live in
// maxNeighbourSocialDegree until the final pass overwrites them.
// Allocation stop titled "Node Analysis".
#include "graph/AdjacencyGraph.h"

#include "graph/AllocationStop.h"

#include <omp.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Node numbers to ranks by ascending (degree, node number), O(N + maxDegree).
void rankByDegree(const AdjacencyGraph& g, int32_t* rank)
{
    const int32_t n = g.nodeCount;
    int32_t* next = guardedArray<int32_t>(size_t(g.maxDegree) + 1, alloc_title::NodeAnalysis);
    std::memset(next, 0, sizeof(int32_t) * (size_t(g.maxDegree) + 1));
    for (int32_t u = 0; u < n; ++u)
        ++next[g.degree(u)];
    int32_t start = 0;
    for (int32_t d = 0; d <= g.maxDegree; ++d) {
        const int32_t count = next[d];
        next[d] = start;
        start += count;
    }
    for (int32_t u = 0; u < n; ++u)
        rank[u] = next[g.degree(u)]++;
    std::free(next);
}

// Triangles closed by the forward lists of r and s = a[i]: the common
// entries of a[i+1..aEnd) and b[0..bEnd). Each common entry a[p] gets one
// count in local[p]; returns the number of them.
inline int64_t mergeCount(const int32_t* a, int64_t i, int64_t aEnd, const int32_t* b,
                          int64_t bEnd, int32_t* local)
{
    int64_t p = i + 1, q = 0, found = 0;
    if (p >= aEnd || bEnd == 0 || a[aEnd - 1] < b[0] || b[bEnd - 1] < a[p])
        return 0;
    while (p < aEnd && q < bEnd) {
        const int32_t x = a[p], y = b[q];
        if (x == y) {
            ++local[p];
            ++found;
            ++p;
            ++q;
        } else {
            p += x < y;
            q += y < x;
        }
    }
    return found;
}

}  // namespace

void AdjacencyGraph::computeSocialDegrees(int64_t* socialDegree, int64_t* maxNeighbourSocialDegree,
                                          int32_t ncpu) const
{
    const int32_t maxThreads = omp_get_max_threads();
    const int32_t threads = (ncpu >= 1 && ncpu < maxThreads) ? ncpu : maxThreads;
    omp_set_nested(0);
    omp_set_num_threads(threads);

    const int32_t n = nodeCount;
    if (n == 0)
        return;

    int32_t* rank = guardedArray<int32_t>(size_t(n), alloc_title::NodeAnalysis);
    rankByDegree(*this, rank);
    int64_t* fwdStart = guardedArray<int64_t>(size_t(n) + 1, alloc_title::NodeAnalysis);
    int32_t* fwd = guardedArray<int32_t>(size_t(entryCount / 2), alloc_title::NodeAnalysis);
    int64_t* count = maxNeighbourSocialDegree;  // by rank until the last pass
    int32_t* local = nullptr;                   // threads x longest forward list
    int64_t longest = 0;
    fwdStart[0] = 0;

#pragma omp parallel
    {
        // Forward degree of every rank.
#pragma omp for schedule(static)
        for (int32_t u = 0; u < n; ++u) {
            const int32_t r = rank[u];
            const int32_t* list = neighbours(u);
            const int32_t d = degree(u);
            int64_t forward = 0;
            for (int32_t k = 0; k < d; ++k)
                forward += rank[list[k]] > r;
            fwdStart[r + 1] = forward;
            count[u] = 0;
        }
#pragma omp single
        {
            for (int32_t r = 0; r < n; ++r) {
                longest = std::max(longest, fwdStart[r + 1]);
                fwdStart[r + 1] += fwdStart[r];
            }
            local = guardedArray<int32_t>(size_t(omp_get_num_threads()) * size_t(longest) + 1,
                                          alloc_title::NodeAnalysis);
        }
        // Forward lists by rank, ascending.
#pragma omp for schedule(dynamic, 256)
        for (int32_t u = 0; u < n; ++u) {
            const int32_t r = rank[u];
            const int32_t* list = neighbours(u);
            const int32_t d = degree(u);
            int32_t* out = fwd + fwdStart[r];
            int32_t* o = out;
            for (int32_t k = 0; k < d; ++k) {
                const int32_t s = rank[list[k]];
                if (s > r)
                    *o++ = s;
            }
            std::sort(out, o);
        }
        // Triangles, each once from its lowest corner.
        int32_t* mine = local + size_t(omp_get_thread_num()) * size_t(longest);
#pragma omp for schedule(dynamic, 16)
        for (int32_t r = 0; r < n; ++r) {
            const int32_t* a = fwd + fwdStart[r];
            const int64_t aEnd = fwdStart[r + 1] - fwdStart[r];
            if (aEnd < 2)
                continue;
            std::fill(mine, mine + aEnd, 0);
            int64_t total = 0;
            for (int64_t i = 0; i + 1 < aEnd; ++i) {
                const int32_t s = a[i];
                const int64_t found = mergeCount(a, i, aEnd, fwd + fwdStart[s],
                                                 fwdStart[s + 1] - fwdStart[s], mine);
                mine[i] += int32_t(found);
                total += found;
            }
            if (total == 0)
                continue;
#pragma omp atomic
            count[r] += total;
            for (int64_t i = 0; i < aEnd; ++i) {
                if (mine[i] != 0) {
#pragma omp atomic
                    count[a[i]] += mine[i];
                }
            }
        }
    }
    std::free(local);
    std::free(fwd);
    std::free(fwdStart);

    for (int32_t u = 0; u < n; ++u)
        socialDegree[u] = count[rank[u]];
    std::free(rank);

    // Largest social degree among the neighbours, serially.
    for (int32_t u = n - 1; u >= 0; --u) {
        const int32_t* list = neighbours(u);
        const int32_t d = degree(u);
        int64_t best = 0;
        for (int32_t k = 0; k < d; ++k)
            best = std::max(best, socialDegree[list[k]]);
        maxNeighbourSocialDegree[u] = best;
    }
}
