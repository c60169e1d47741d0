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
// every arc is oriented from its lower-ranked to its higher-ranked end
// (Chiba and Nishizeki, "Arboricity and subgraph listing algorithms", SIAM
// J. Comput. 14, 1985; Schank and Wagner, "Finding, counting and listing all
// triangles in large graphs", WEA 2005). Renumbered by rank, every node gets
// its forward list (higher ranks, sorted) and its backward list (lower
// ranks). Each triangle r < s < t (ranks) is found exactly once, from its
// middle corner s: the forward list of s is marked in a bitmap, and for
// every r in the backward list of s, the entries of r's forward list above s
// are tested against the bitmap; each hit t closes a triangle. The backward
// lists of consecutive middle corners lie one after the other, so the
// forward lists they lead to are fetched well ahead of use, across corners.
// Crediting the three corners: s's count per corner and r's count per
// (r, s) pair are sums known at once. The hits t of one scan are gathered
// without a branch into a per-thread hit list, then credited in a
// per-thread counter array over the highest ranks (the hubs, where nearly
// all top corners of a power-law graph lie), or with an atomic add when they
// fall below them; r and s go to the shared counts (or the hub counters).
//
// Why: the degree order bounds every forward list by sqrt(2 * arcs), so the
// cost is the sum over nodes of (forward degree)^2 / 2 tests, O(arcs^1.5) in
// the worst case and far less on social graphs, where the simple mark loop
// pays the full neighbour lists of the hubs for every node next to them.
// Testing from the middle corner scans the part of r's list above s, which
// on a power-law graph is several times shorter than the part of s's list
// below r's largest entry that a scan from the lowest corner would test.
// The ranks keep the hubs' marks and counters together in a few cache lines.
//
// Threads: T = ncpu if 1 <= ncpu < omp_get_max_threads(), otherwise the
// maximum; nested parallelism is switched off and T becomes the thread count
// of later parallel regions (both settings stay in force after the call).
// One parallel region does the list lengths, the lists and the counting
// (dynamic schedule); the maximum over neighbours follows serially. Counts
// are exact integers, so the results do not depend on T.
//
// Memory: rank (4 bytes per node), list offsets (16 bytes per node), the
// forward and backward lists (8 bytes per arc), a degree histogram; per
// thread a bitmap of one bit per node, 8 bytes per hub counter (at most
// 32768 hubs) and a hit list of 4 bytes per entry of the longest list. The
// per-rank counts live in maxNeighbourSocialDegree until the final pass
// overwrites them. Allocation stop titled "Node Analysis".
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

// Hub counters per thread: the highest ranks.
constexpr int32_t MaxHubs = 32768;

// How far ahead, in backward-list entries, the offsets and then the forward
// lists of the coming r are fetched, and how many cache lines of each list.
constexpr int64_t OffsetsAhead = 24;
constexpr int64_t ListAhead = 12;
constexpr int ListLines = 8;

// The first entry of the sorted list a[0..len) that is greater than key,
// by a binary search without branches.
inline const int32_t* firstAbove(const int32_t* a, int64_t len, int32_t key)
{
    while (len > 1) {
        const int64_t half = len / 2;
        a = a[half - 1] <= key ? a + half : a;
        len -= half;
    }
    return a + (len == 1 && *a <= key);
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
    int64_t* bwdStart = guardedArray<int64_t>(size_t(n) + 1, alloc_title::NodeAnalysis);
    int32_t* fwd = guardedArray<int32_t>(size_t(entryCount / 2), alloc_title::NodeAnalysis);
    int32_t* bwd = guardedArray<int32_t>(size_t(entryCount / 2), alloc_title::NodeAnalysis);
    const int64_t bwdEnd = entryCount / 2;
    int64_t* count = maxNeighbourSocialDegree;  // by rank until the last pass
    const int32_t hubs = std::min(n, MaxHubs);
    const int32_t hubBase = n - hubs;
    const size_t words = (size_t(n) + 63) / 64;
    // Per thread: the bitmap, the hub counters, then the hit list: room for
    // the longest forward list (at most the largest degree) of 32-bit ranks.
    const size_t perThread = words + size_t(hubs) + (size_t(maxDegree) + 1) / 2;
    uint64_t* scratch = guardedArray<uint64_t>(size_t(threads) * perThread, alloc_title::NodeAnalysis);
    std::memset(scratch, 0, sizeof(uint64_t) * size_t(threads) * perThread);
#pragma omp parallel
    {
        // Forward and backward degree of every rank: fwdStart[r] first holds
        // the end of r's forward list, and the fill moves it to the start.
#pragma omp for schedule(static)
        for (int32_t u = 0; u < n; ++u) {
            const int32_t r = rank[u];
            const int32_t* list = neighbours(u);
            const int32_t d = degree(u);
            int64_t forward = 0;
            for (int32_t k = 0; k < d; ++k)
                forward += rank[list[k]] > r;
            fwdStart[r] = forward;
            bwdStart[n - r] = d - forward;
            count[u] = 0;
        }
#pragma omp single
        {
            bwdStart[0] = 0;
            for (int32_t r = 1; r < n; ++r)
                fwdStart[r] += fwdStart[r - 1];
            fwdStart[n] = fwdStart[n - 1];
            for (int32_t p = 0; p < n; ++p)
                bwdStart[p + 1] += bwdStart[p];
        }
        // Forward lists sorted by rank, filled from their end; backward lists
        // in any order.
#pragma omp for schedule(dynamic, 256)
        for (int32_t u = 0; u < n; ++u) {
            const int32_t r = rank[u];
            const int32_t* list = neighbours(u);
            const int32_t d = degree(u);
            int32_t* end = fwd + fwdStart[r];
            int32_t* o = end;
            int32_t* back = bwd + bwdStart[n - 1 - r];
            for (int32_t k = 0; k < d; ++k) {
                const int32_t s = rank[list[k]];
                if (s > r)
                    *--o = s;
                else
                    *back++ = s;
            }
            std::sort(o, end);
            fwdStart[r] = o - fwd;
        }
        // Triangles, each once from its middle corner. The middle corners
        // are taken from the highest rank down, so the heaviest come first
        // under the dynamic schedule; the backward lists are stored in that
        // order, block p holding the list of rank n - 1 - p.
        uint64_t* mark = scratch + size_t(omp_get_thread_num()) * perThread;
        int64_t* hub = reinterpret_cast<int64_t*>(mark + words);
        int32_t* hits = reinterpret_cast<int32_t*>(hub + hubs);
        auto credit = [&](int32_t r, int64_t c) {
            if (r >= hubBase) {
                hub[r - hubBase] += c;
            } else {
#pragma omp atomic
                count[r] += c;
            }
        };
#pragma omp for schedule(dynamic, 16)
        for (int32_t p = 0; p < n; ++p) {
            const int32_t s = n - 1 - p;
            const int32_t* b = fwd + fwdStart[s];
            const int64_t bEnd = fwdStart[s + 1] - fwdStart[s];
            const int64_t k0 = bwdStart[p], k1 = bwdStart[p + 1];
            if (bEnd == 0 || k0 == k1)
                continue;
            for (int64_t i = 0; i < bEnd; ++i)
                mark[b[i] >> 6] |= uint64_t(1) << (b[i] & 63);
            int64_t total = 0;
            for (int64_t k = k0; k < k1; ++k) {
                // The coming r lie elsewhere: fetch their offsets, then the
                // head of their forward lists and their counts, ahead of use.
                if (k + OffsetsAhead < bwdEnd)
                    __builtin_prefetch(&fwdStart[bwd[k + OffsetsAhead]]);
                if (k + ListAhead < bwdEnd) {
                    const int32_t next = bwd[k + ListAhead];
                    const int32_t* line = fwd + fwdStart[next];
                    const int32_t* lineEnd = fwd + fwdStart[next + 1];
                    for (int l = 0; l < ListLines && line < lineEnd; ++l, line += 16)
                        __builtin_prefetch(line);
                    __builtin_prefetch(&count[next], 1);
                }
                const int32_t r = bwd[k];
                const int32_t* a = fwd + fwdStart[r];
                const int32_t* aEnd = fwd + fwdStart[r + 1];
                // The hits are gathered without a branch into the thread's
                // hit list (sequential stores); marks above s's largest
                // entry are all clear.
                int64_t found = 0;
                for (const int32_t* p = firstAbove(a, aEnd - a, s); p < aEnd; ++p) {
                    const int32_t t = *p;
                    hits[found] = t;
                    found += int64_t((mark[t >> 6] >> (t & 63)) & 1);
                }
                for (int64_t q = 0; q < found; ++q)
                    credit(hits[q], 1);
                if (found != 0)
                    credit(r, found);
                total += found;
            }
            for (int64_t i = 0; i < bEnd; ++i)
                mark[b[i] >> 6] = 0;
            if (total != 0)
                credit(s, total);
        }
        for (int32_t k = 0; k < hubs; ++k) {
            if (hub[k] != 0) {
#pragma omp atomic
                count[hubBase + k] += hub[k];
            }
        }
    }
    std::free(scratch);
    std::free(bwd);
    std::free(fwd);
    std::free(bwdStart);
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
