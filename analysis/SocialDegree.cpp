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
// its forward list (higher ranks) and its backward list (lower ranks). The
// highest ranks, at most 8192 of them (the hubs), also get a row of bits in
// a hub matrix: one bit per hub neighbour. Each triangle r < s < t (ranks)
// is counted once, on one of two paths.
//
// Dense path, for the triangles whose two upper corners s and t are hubs,
// taken by a lowest corner r whose forward hubs are close enough together:
// their bits over the matrix columns form r's row, and for every forward hub
// s of r, popcount(row of s AND row of r) is the number c(r, s) of triangles
// r-s-t with t a hub. Node s lies on each of them once, so s is credited
// c(r, s); each triangle appears twice in the sum over s, so r is credited
// half the sum. No triangle needs crediting one by one.
//
// Sparse path, for every other triangle, from its middle corner s: the
// forward list of s is marked in a bitmap, and for every r in the backward
// list of s, the entries of r's forward list above s are tested against the
// bitmap; each hit t closes a triangle. A hub's backward list leaves out the
// lower neighbours that take the dense path. The forward lists keep their
// entries below the hubs first, sorted, then the hub entries, sorted unless
// r takes the dense path (then the sparse path only looks for middle
// corners below the hubs, and a binary search over the whole list still
// finds the first entry above them). The backward lists of consecutive
// middle corners lie one after the other, so the forward lists they lead to
// are fetched well ahead of use, across corners. s's count per corner and
// r's count per (r, s) pair are sums known at once; the hits t of one scan
// are gathered without a branch into a per-thread hit list, then credited in
// a per-thread counter array over the 32768 highest ranks (where nearly all
// top corners of a power-law graph lie), or with an atomic add below them.
//
// Why: the degree order bounds every forward list by sqrt(2 * arcs), so the
// sparse cost is at most the sum over nodes of (forward degree)^2 / 2 tests,
// O(arcs^1.5), and far less on social graphs. On a power-law graph most of
// those tests pair two hubs, and the dense path does 64 of them per AND and
// popcount, with no branch and no per-triangle credit. A lowest corner r
// with h forward hubs spanning w words of the matrix takes the dense path
// when w <= 4 (h - 1): about h * w words against h (h - 1) / 2 sparse tests.
// Testing from the middle corner scans the part of r's list above s, which
// on a power-law graph is several times shorter than the part of s's list
// below r's largest entry that a scan from the lowest corner would test.
// The ranks keep the hubs' marks, counters and rows together.
//
// Threads: T = ncpu if 1 <= ncpu < omp_get_max_threads(), otherwise the
// maximum; nested parallelism is switched off and T becomes the thread count
// of later parallel regions (both settings stay in force after the call).
// One parallel region does the list lengths, the lists and the matrix, the
// counting (dynamic schedule) and the maximum over neighbours. Counts are
// exact integers, so the results do not depend on T.
//
// Memory: rank (4 bytes per node), a dense-path flag (1 byte per node), list
// offsets (16 bytes per node), the forward and backward lists (at most 8
// bytes per arc), a degree histogram, the hub matrix (at most 8192^2 bits,
// and at most 4 bytes per list entry); per thread a bitmap of one bit per
// node, 8 bytes per hub counter (at most 32768 hubs), one matrix row and a
// hit list of 4 bytes per entry of the longest list. The per-rank counts
// live in maxNeighbourSocialDegree until the final pass overwrites them.
// Allocation stop titled "Node Analysis".
#include "graph/AdjacencyGraph.h"

#include "graph/AllocationStop.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

// The dense path's inner loop is compiled twice, for the baseline and for
// processors with AVX2 and POPCNT, and chosen at load time.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define SOCIAL_DEGREE_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define SOCIAL_DEGREE_CLONES
#endif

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
// Rows of the hub matrix: the highest ranks (at most MaxHubs).
constexpr int32_t MaxMatrixRows = 8192;
// A lowest corner takes the dense path when the matrix words spanned by its
// forward hubs are at most DenseRatio * (their number - 1).
constexpr int64_t DenseRatio = 4;
// How many forward hubs ahead the dense path fetches their rows.
constexpr int64_t RowsAhead = 2;

// How far ahead, in backward-list entries, the offsets and then the forward
// lists of the coming r are fetched, and how many cache lines of each list.
constexpr int64_t OffsetsAhead = 24;
constexpr int64_t ListAhead = 12;
constexpr int ListLines = 8;

// The first entry of a[0..len) greater than key, where the entries not
// greater than key come first, by a binary search without branches.
inline const int32_t* firstAbove(const int32_t* a, int64_t len, int32_t key)
{
    while (len > 1) {
        const int64_t half = len / 2;
        a += half & -int64_t(a[half - 1] <= key);
        len -= half;
    }
    return a + (len == 1 && *a <= key);
}

// The dense path for one lowest corner: row holds its forward hubs as bits
// over the matrix columns, in words w0..w1; list..listEnd are the same hubs
// as ranks, matrix row (rank - matrixBase). Credits every hub s of the list
// with popcount(row of s AND row) in hubCount[s - matrixBase] and returns
// the sum, twice the number of triangles.
SOCIAL_DEGREE_CLONES
int64_t denseCorner(const uint64_t* matrix, size_t rowWords, const uint64_t* row, int64_t w0, int64_t w1,
                    const int32_t* list, const int32_t* listEnd, int32_t matrixBase, int64_t* hubCount)
{
    int64_t total = 0;
    for (const int32_t* p = list; p < listEnd; ++p) {
        if (p + RowsAhead < listEnd) {
            const uint64_t* next = matrix + size_t(p[RowsAhead] - matrixBase) * rowWords;
            for (int64_t w = w0 & ~int64_t(7); w <= w1; w += 8)
                __builtin_prefetch(next + w);
        }
        const int32_t s = *p - matrixBase;
        const uint64_t* m = matrix + size_t(s) * rowWords;
        int64_t c = 0;
        for (int64_t w = w0; w <= w1; ++w)
            c += __builtin_popcountll(m[w] & row[w]);
        hubCount[s] += c;
        total += c;
    }
    return total;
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
    uint8_t* dense = guardedArray<uint8_t>(size_t(n), alloc_title::NodeAnalysis);
    int64_t* count = maxNeighbourSocialDegree;  // by rank until the last pass
    const int32_t hubs = std::min(n, MaxHubs);
    const int32_t hubBase = n - hubs;
    // The matrix: at most MaxMatrixRows rows, and at most 4 bytes per entry.
    const int32_t matrixRows = int32_t(std::min<int64_t>(
        {int64_t(n), int64_t(MaxMatrixRows), int64_t(std::sqrt(32.0 * double(entryCount)))}));
    const int32_t matrixBase = n - matrixRows;
    const size_t rowWords = (size_t(matrixRows) + 63) / 64;
    uint64_t* matrix = guardedArray<uint64_t>(size_t(matrixRows) * rowWords, alloc_title::NodeAnalysis);
    const size_t words = (size_t(n) + 63) / 64;
    // Per thread: the bitmap, the hub counters, a matrix row, then the hit
    // list: room for the longest list (at most the largest degree) of
    // 32-bit ranks.
    const size_t perThread = words + size_t(hubs) + rowWords + (size_t(maxDegree) + 1) / 2;
    uint64_t* scratch = guardedArray<uint64_t>(size_t(threads) * perThread, alloc_title::NodeAnalysis);
    std::memset(scratch, 0, sizeof(uint64_t) * size_t(threads) * perThread);
#pragma omp parallel
    {
        uint64_t* mark = scratch + size_t(omp_get_thread_num()) * perThread;
        int64_t* hub = reinterpret_cast<int64_t*>(mark + words);
        uint64_t* row = mark + words + hubs;
        int32_t* hits = reinterpret_cast<int32_t*>(row + rowWords);

        // Forward and backward degree of every rank (fwdStart[r + 1],
        // bwdStart[n - r]), and whether its forward hubs take the dense
        // path: they are the neighbours ranked at least lim, and the span of
        // their offsets from lim is found without a branch (the others wrap
        // above, or stay below zero).
#pragma omp for schedule(static)
        for (int32_t u = 0; u < n; ++u) {
            const int32_t r = rank[u];
            const int32_t* list = neighbours(u);
            const int32_t d = degree(u);
            const int32_t lim = std::max(r + 1, matrixBase);
            int32_t forward = 0, forwardHubs = 0;
            uint32_t loOff = UINT32_MAX;
            int32_t hiOff = -1;
            for (int32_t k = 0; k < d; ++k) {
                const int32_t q = rank[list[k]];
                forward += q > r;
                forwardHubs += q >= lim;
                loOff = std::min(loOff, uint32_t(q - lim));
                hiOff = std::max(hiOff, q - lim);
            }
            const int64_t span = forwardHubs == 0 ? 0
                                                  : ((lim + hiOff - matrixBase) >> 6) -
                                                        ((lim + int32_t(loOff) - matrixBase) >> 6) + 1;
            dense[r] = forwardHubs >= 2 && span <= DenseRatio * (forwardHubs - 1);
            fwdStart[r + 1] = forward;
            bwdStart[n - r] = d - forward;
            count[u] = 0;
        }
        // The backward degree of a hub leaves out its lower neighbours on
        // the dense path.
#pragma omp for schedule(dynamic, 64)
        for (int32_t u = 0; u < n; ++u) {
            const int32_t r = rank[u];
            if (r < matrixBase)
                continue;
            const int32_t* list = neighbours(u);
            const int32_t d = degree(u);
            int32_t backward = 0;
            for (int32_t k = 0; k < d; ++k) {
                const int32_t q = rank[list[k]];
                backward += (q < r) & !dense[q];
            }
            bwdStart[n - r] = backward;
        }
#pragma omp single
        {
            fwdStart[0] = 0;
            bwdStart[0] = 0;
            for (int32_t r = 0; r < n; ++r)
                fwdStart[r + 1] += fwdStart[r];
            for (int32_t p = 0; p < n; ++p)
                bwdStart[p + 1] += bwdStart[p];
        }
        // The lists and the matrix rows. Partitions without a branch: each
        // entry is written at both ends of the destination, and one end
        // advances.
#pragma omp for schedule(dynamic, 256)
        for (int32_t u = 0; u < n; ++u) {
            const int32_t r = rank[u];
            const int32_t* list = neighbours(u);
            const int32_t d = degree(u);
            // Higher ranks to the front of the hit list, lower ranks to its
            // back.
            int32_t up = 0, down = d - 1;
            for (int32_t k = 0; k < d; ++k) {
                const int32_t q = rank[list[k]];
                const bool higher = q > r;
                hits[up] = q;
                hits[down] = q;
                up += higher;
                down -= !higher;
            }
            // The forward list: entries below the hubs first, then the hubs.
            int32_t* const begin = fwd + fwdStart[r];
            int32_t* const end = fwd + fwdStart[r + 1];
            int32_t* lo = begin;
            int32_t* hi = end - 1;
            for (int32_t k = 0; k < up; ++k) {
                const int32_t q = hits[k];
                const bool isHub = q >= matrixBase;
                *lo = q;
                *hi = q;
                lo += !isHub;
                hi -= isHub;
            }
            std::sort(begin, lo);
            if (!dense[r])
                std::sort(hi + 1, end);
            // The backward list; a hub also gets its matrix row.
            int32_t back = d;
            if (r >= matrixBase) {
                uint64_t* m = matrix + size_t(r - matrixBase) * rowWords;
                std::memset(m, 0, sizeof(uint64_t) * rowWords);
                for (int32_t k = 0; k < d; ++k) {
                    const int32_t q = hits[k];
                    const bool isHub = q >= matrixBase;
                    const int32_t c = isHub ? q - matrixBase : 0;
                    m[c >> 6] |= uint64_t(isHub) << (c & 63);
                }
                back = up;
                for (int32_t k = up; k < d; ++k) {
                    const int32_t q = hits[k];
                    hits[back] = q;
                    back += !dense[q];
                }
            }
            std::memcpy(bwd + bwdStart[n - 1 - r], hits + up, sizeof(int32_t) * size_t(back - up));
        }

        auto credit = [&](int32_t r, int64_t c) {
            if (r >= hubBase) {
                hub[r - hubBase] += c;
            } else {
#pragma omp atomic
                count[r] += c;
            }
        };
        // Triangles. The ranks are taken from the highest down, so the
        // heaviest come first under the dynamic schedule: rank s as the
        // lowest corner on the dense path, then as the middle corner on the
        // sparse path. The backward lists are stored in that order, block p
        // holding the list of rank n - 1 - p.
        const int64_t bwdEnd = bwdStart[n];
#pragma omp for schedule(dynamic, 16)
        for (int32_t p = 0; p < n; ++p) {
            const int32_t s = n - 1 - p;
            const int32_t* b = fwd + fwdStart[s];
            const int64_t bEnd = fwdStart[s + 1] - fwdStart[s];
            if (dense[s]) {
                const int32_t* h = firstAbove(b, bEnd, matrixBase - 1);
                const int32_t* hEnd = b + bEnd;
                int64_t w0 = int64_t(rowWords), w1 = 0;
                for (const int32_t* q = h; q < hEnd; ++q) {
                    const int32_t c = *q - matrixBase;
                    row[c >> 6] |= uint64_t(1) << (c & 63);
                    w0 = std::min<int64_t>(w0, c >> 6);
                    w1 = std::max<int64_t>(w1, c >> 6);
                }
                const int64_t twice =
                    denseCorner(matrix, rowWords, row, w0, w1, h, hEnd, matrixBase, hub + (matrixBase - hubBase));
                for (int64_t w = w0; w <= w1; ++w)
                    row[w] = 0;
                credit(s, twice / 2);
            }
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
                // hit list (sequential stores); marks at or below s are all
                // clear.
                int64_t found = 0;
                for (const int32_t* q = firstAbove(a, aEnd - a, s); q < aEnd; ++q) {
                    const int32_t t = *q;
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
#pragma omp barrier
#pragma omp for schedule(static)
        for (int32_t u = 0; u < n; ++u)
            socialDegree[u] = count[rank[u]];
        // The counts by rank are all read: their array now takes the maxima.
#pragma omp for schedule(dynamic, 1024)
        for (int32_t u = 0; u < n; ++u) {
            const int32_t* list = neighbours(u);
            const int32_t d = degree(u);
            int64_t best = 0;
            for (int32_t k = 0; k < d; ++k)
                best = std::max(best, socialDegree[list[k]]);
            maxNeighbourSocialDegree[u] = best;
        }
    }
    std::free(scratch);
    std::free(matrix);
    std::free(dense);
    std::free(bwd);
    std::free(fwd);
    std::free(bwdStart);
    std::free(fwdStart);
    std::free(rank);
}
