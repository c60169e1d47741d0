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
// triangle r < s < t (ranks) is found exactly once, while scanning r: the
// forward list of r is marked in a bitmap, and for every s in it the forward
// list of s is tested against the bitmap up to r's largest entry; each hit
// t closes a triangle; where the rest of r's list above s is much shorter
// than s's list, each of its entries is looked up in s's list instead.
// Crediting the three corners: r's own count and s's count per (r, s) pair
// are sums known at once. The hits t of one scan are gathered without a
// branch into a per-thread hit list, then credited in a per-thread counter
// array over the highest ranks (the hubs, where nearly all top corners of a
// power-law graph lie), or with an atomic add when they fall below them. r
// and s are added to the shared counts (or the hub counters) once per node
// and once per arc.
//
// Why: the degree order bounds every forward list by sqrt(2 * arcs), so the
// cost is O(arcs^1.5) in the worst case and far less on social graphs, where
// the simple mark loop pays the full neighbour lists of the hubs for every
// node next to them; the ranks keep the hubs' marks and counters together in
// a few cache lines.
//
// Threads: T = ncpu if 1 <= ncpu < omp_get_max_threads(), otherwise the
// maximum; nested parallelism is switched off and T becomes the thread count
// of later parallel regions (both settings stay in force after the call).
// One parallel region does the forward degrees, the forward lists and the
// counting (dynamic schedule); the maximum over neighbours follows serially.
// Counts are exact integers, so the results do not depend on T.
//
// Memory: rank (4 bytes per node), forward offsets (8 bytes per node),
// forward lists (4 bytes per arc), a degree histogram; per thread a bitmap
// of one bit per node, 8 bytes per hub counter (at most 32768 hubs) and a
// hit list of 4 bytes per entry of the longest list. The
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
    const int32_t hubs = std::min(n, MaxHubs);
    const int32_t hubBase = n - hubs;
    const size_t words = (size_t(n) + 63) / 64;
    // Per thread: the bitmap, the hub counters, then the hit list: room for
    // the longest forward list (at most the largest degree) of 32-bit ranks.
    const size_t perThread = words + size_t(hubs) + (size_t(maxDegree) + 1) / 2;
    uint64_t* scratch = guardedArray<uint64_t>(size_t(threads) * perThread, alloc_title::NodeAnalysis);
    std::memset(scratch, 0, sizeof(uint64_t) * size_t(threads) * perThread);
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
        for (int32_t r = 0; r < n; ++r)
            fwdStart[r + 1] += fwdStart[r];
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
#pragma omp for schedule(dynamic, 64)
        for (int32_t r = 0; r < n; ++r) {
            const int32_t* a = fwd + fwdStart[r];
            const int64_t aEnd = fwdStart[r + 1] - fwdStart[r];
            if (aEnd < 2)
                continue;
            const int32_t top = a[aEnd - 1];
            for (int64_t i = 0; i < aEnd; ++i)
                mark[a[i] >> 6] |= uint64_t(1) << (a[i] & 63);
            int64_t total = 0;
            for (int64_t i = 0; i + 1 < aEnd; ++i) {
                // The forward lists of the next corners lie elsewhere: fetch
                // their positions, then their first entries, ahead of use.
                if (i + 8 < aEnd)
                    __builtin_prefetch(&fwdStart[a[i + 8]]);
                if (i + 4 < aEnd)
                    __builtin_prefetch(fwd + fwdStart[a[i + 4]]);
                const int32_t s = a[i];
                const int32_t* b = fwd + fwdStart[s];
                const int64_t bEnd = fwdStart[s + 1] - fwdStart[s];
                // Only entries up to r's largest can hit; each hit's top
                // corner is credited after the scan.
                const int64_t end = std::upper_bound(b, b + bEnd, top) - b;
                int64_t found = 0;
                const int64_t rest = aEnd - i - 1;  // r's forward ranks above s
                if (rest * 16 < end) {
                    // A short rest against a long list (a low node next to
                    // a hub): look each rest entry up in s's list instead of
                    // testing every entry of s's list against the marks.
                    const int32_t* from = b;
                    for (int64_t j = i + 1; j < aEnd; ++j) {
                        const int32_t t = a[j];
                        from = std::lower_bound(from, b + end, t);
                        if (from == b + end)
                            break;
                        if (*from == t)
                            hits[found++] = t;
                    }
                } else {
                    // The hits are gathered without a branch into the
                    // thread's hit list (sequential stores).
                    for (int64_t j = 0; j < end; ++j) {
                        const int32_t t = b[j];
                        hits[found] = t;
                        found += int64_t((mark[t >> 6] >> (t & 63)) & 1);
                    }
                }
                for (int64_t q = 0; q < found; ++q)
                    credit(hits[q], 1);
                if (found != 0)
                    credit(s, found);
                total += found;
            }
            for (int64_t i = 0; i < aEnd; ++i)
                mark[a[i] >> 6] = 0;
            if (total != 0)
                credit(r, total);
        }
        for (int32_t k = 0; k < hubs; ++k) {
            if (hub[k] != 0) {
#pragma omp atomic
                count[hubBase + k] += hub[k];
            }
        }
    }
    std::free(scratch);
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
