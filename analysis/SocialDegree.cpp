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
// triangles in large graphs", WEA 2005). The lists are worked on where they
// lie, in the graph's own block: for the time of the call every entry holds
// the rank of its neighbour, and every node's lists start with its forward
// part (higher ranks, sorted, with their weights) followed by its backward
// part (lower ranks, in their weight order). The highest ranks, at most 8192
// of them (the hubs), also get a row of bits in a hub matrix: one bit per hub
// neighbour. Each triangle r < s < t (ranks) is counted once, on one of two
// paths. Before the call returns, every entry gets its node number back and
// every list its order by (weight, neighbour): the backward part has kept
// that order, the forward part is put back into it and merged in. That
// order is total (no list holds a neighbour twice), so the graph's lists end
// exactly as they were, as long as they were in that order, which the arc
// loader gives every graph. The count reads no weight, so when the forward
// weights of a list leave the low bits free that a place among its forward
// entries needs (integer weights, and most of the weights that data sets
// hold, leave 32 or more), the weights stay in their own order and slot k
// holds the k-th forward weight with, in those low bits, where the rank of
// its entry went: the forward part is given back by one gather, without a
// sort. Any other list keeps its weights beside their entries and is sorted
// back by (weight, neighbour).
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
// list of s, the entries of r's forward list above s (found by a binary
// search: the list is sorted) are tested against the bitmap; each hit t
// closes a triangle. A hub's scan skips the lower neighbours that take the
// dense path: every triangle with them as lowest and a hub as middle corner
// has its top corner among the hubs too. The forward lists that a backward
// list leads to are fetched ahead of use. s's count per corner and r's count
// per (r, s) pair are sums known at once; the hits t of one scan are
// gathered without a branch into a per-thread hit list, then credited in a
// per-thread counter array over the 32768 highest ranks (where nearly all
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
// One parallel region reorders the lists and builds the matrix, counts
// (dynamic schedule), gives the lists back their order and takes the maximum
// over neighbours. Counts are exact integers, so the results do not depend
// on T. No other thread may read the graph during the call.
//
// Memory: rank, node by rank, forward length and degree (16 bytes per
// node), two flags per rank (1 byte per node), the hub matrix (at most
// 8192^2 bits, and at most 4 bytes per list entry); per thread a bitmap of
// one bit per node, 8 bytes per hub counter (at most 32768 hubs), one
// matrix row, a hit list and a buffer of the longest forward list (at most
// sqrt(2 * arcs) entries, 20 bytes each). Nothing per arc: the lists stay
// in the graph. The first entry of each rank's lists lives in socialDegree
// and the per-rank counts in maxNeighbourSocialDegree until the last two
// passes overwrite them. Allocation stop titled "Node Analysis".
#include "graph/AdjacencyGraph.h"

#include "graph/AllocationStop.h"

#include <omp.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

// The dense path's inner loop is compiled for the baseline, for processors
// with AVX2 and POPCNT (both chosen at load time) and for AVX-512 with its
// popcount (chosen at the call).
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define SOCIAL_DEGREE_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define SOCIAL_DEGREE_CLONES
#endif

namespace {

// Node numbers to ranks by ascending (degree, node number), and back,
// O(N + maxDegree). Returns a bound of every forward list: a rank has at most
// min(its degree, the number of ranks above it) higher-ranked neighbours.
int32_t rankByDegree(const AdjacencyGraph& g, int32_t* rank, int32_t* node)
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
    int32_t longest = 0;
    for (int32_t u = 0; u < n; ++u) {
        const int32_t r = next[g.degree(u)]++;
        rank[u] = r;
        node[r] = u;
        longest = std::max(longest, std::min(g.degree(u), n - 1 - r));
    }
    std::free(next);
    return longest;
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

// The passes over every list take the nodes in chunks of NodesPerChunk and
// fetch the lookups of the entries LookupsAhead entries ahead, within the
// chunk: the arrays looked up are larger than the caches on large graphs.
constexpr int32_t NodesPerChunk = 256;
constexpr int64_t LookupsAhead = 64;

// How far ahead, in backward-list entries, the offsets and then the forward
// lists of the coming r are fetched, and how many cache lines of each list.
constexpr int64_t OffsetsAhead = 24;
constexpr int64_t ListAhead = 12;
constexpr int ListLines = 8;

// The low bits that hold a place among `forward` entries.
inline uint64_t placeBits(int32_t forward)
{
    return forward <= 1 ? 0 : ~uint64_t(0) >> __builtin_clzll(uint64_t(forward - 1));
}

// The flags per rank.
constexpr uint8_t Dense = 1;   // the forward hubs take the dense path
constexpr uint8_t Packed = 2;  // the forward weights are kept in list order, each with its entry's place

// A list entry with its weight, in the buffer of one forward list.
struct Pair {
    double w;
    int32_t v;
};

// The order of every list: ascending weight, ties by ascending neighbour.
inline bool weightOrder(const Pair& a, const Pair& b) { return a.w < b.w || (a.w == b.w && a.v < b.v); }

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

// Forward parts up to this length are put in rank order by counting, for
// each entry, the entries below it; longer ones by a sort.
constexpr int32_t CountedSort = 512;

// place[i] = the number of ranks in q[0..len) below q[i] (the ranks differ):
// where q[i] goes when q is sorted. No branch on the data.
SOCIAL_DEGREE_CLONES
void placesByRank(const int32_t* q, int32_t len, uint32_t* place)
{
    for (int32_t i = 0; i < len; ++i) {
        const int32_t x = q[i];
        uint32_t below = 0;
        for (int32_t j = 0; j < len; ++j)
            below += uint32_t(q[j] < x);
        place[i] = below;
    }
}

// The dense path for one lowest corner: row holds its forward hubs as bits
// over the matrix columns, in words w0..w1; list..listEnd are the same hubs
// as ranks, matrix row (rank - matrixBase). Credits every hub s of the list
// with popcount(row of s AND row) in hubCount[s - matrixBase] and returns
// the sum, twice the number of triangles.
inline __attribute__((always_inline)) int64_t denseCornerBody(const uint64_t* matrix, size_t rowWords,
                                                              const uint64_t* row, int64_t w0, int64_t w1,
                                                              const int32_t* list, const int32_t* listEnd,
                                                              int32_t matrixBase, int64_t* hubCount)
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

SOCIAL_DEGREE_CLONES
int64_t denseCorner(const uint64_t* matrix, size_t rowWords, const uint64_t* row, int64_t w0, int64_t w1,
                    const int32_t* list, const int32_t* listEnd, int32_t matrixBase, int64_t* hubCount)
{
    return denseCornerBody(matrix, rowWords, row, w0, w1, list, listEnd, matrixBase, hubCount);
}

using DenseCorner = int64_t (*)(const uint64_t*, size_t, const uint64_t*, int64_t, int64_t, const int32_t*,
                                const int32_t*, int32_t, int64_t*);

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
// With AVX-512 and its popcount of eight words at once.
__attribute__((target("avx512f,avx512vpopcntdq"))) int64_t denseCornerWide(
    const uint64_t* matrix, size_t rowWords, const uint64_t* row, int64_t w0, int64_t w1, const int32_t* list,
    const int32_t* listEnd, int32_t matrixBase, int64_t* hubCount)
{
    return denseCornerBody(matrix, rowWords, row, w0, w1, list, listEnd, matrixBase, hubCount);
}
#endif

// The dense path's version for this processor.
DenseCorner chooseDenseCorner()
{
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vpopcntdq"))
        return denseCornerWide;
#endif
    return denseCorner;
}

}  // namespace

void AdjacencyGraph::computeSocialDegrees(int64_t* socialDegree, int64_t* maxNeighbourSocialDegree, int32_t ncpu)
{
    const int32_t maxThreads = omp_get_max_threads();
    const int32_t threads = (ncpu >= 1 && ncpu < maxThreads) ? ncpu : maxThreads;
    omp_set_nested(0);
    omp_set_num_threads(threads);

    const int32_t n = nodeCount;
    if (n == 0)
        return;

    // One block: rank by node, node by rank, forward length and degree by
    // rank.
    int32_t* rank = guardedArray<int32_t>(4 * size_t(n), alloc_title::NodeAnalysis);
    int32_t* node = rank + n;
    int32_t* forwardLength = rank + 2 * size_t(n);
    int32_t* degreeOf = rank + 3 * size_t(n);
    const int32_t longest = rankByDegree(*this, rank, node);
    uint8_t* dense = guardedArray<uint8_t>(size_t(n), alloc_title::NodeAnalysis);
    int64_t* first = socialDegree;             // by rank: first entry, until the last passes
    int64_t* count = maxNeighbourSocialDegree;  // by rank until the last pass
    int32_t* const entries = neighbourStart[0];
    const int32_t hubs = std::min(n, MaxHubs);
    const int32_t hubBase = n - hubs;
    // The matrix: at most MaxMatrixRows rows, and at most 4 bytes per entry.
    const int32_t matrixRows = int32_t(std::min<int64_t>(
        {int64_t(n), int64_t(MaxMatrixRows), int64_t(std::sqrt(32.0 * double(entryCount)))}));
    const int32_t matrixBase = n - matrixRows;
    const size_t rowWords = (size_t(matrixRows) + 63) / 64;
    uint64_t* matrix = guardedArray<uint64_t>(size_t(matrixRows) * rowWords, alloc_title::NodeAnalysis);
    const size_t words = (size_t(n) + 63) / 64;
    // Per thread: the bitmap, the hub counters, a matrix row, the hit list
    // (32-bit ranks) and the buffer of one forward list (16 bytes per
    // entry), both with room for the longest forward list and one more.
    const size_t room = size_t(longest) + 1;
    const size_t perThread = words + size_t(hubs) + rowWords + (room + 1) / 2 + 2 * room;
    uint64_t* scratch = guardedArray<uint64_t>(size_t(threads) * perThread, alloc_title::NodeAnalysis);
    std::memset(scratch, 0, sizeof(uint64_t) * size_t(threads) * perThread);
    const DenseCorner corner = chooseDenseCorner();
    const int32_t chunks = int32_t((int64_t(n) + NodesPerChunk - 1) / NodesPerChunk);
#pragma omp parallel
    {
        uint64_t* mark = scratch + size_t(omp_get_thread_num()) * perThread;
        int64_t* hub = reinterpret_cast<int64_t*>(mark + words);
        uint64_t* row = mark + words + hubs;
        int32_t* hits = reinterpret_cast<int32_t*>(row + rowWords);
        Pair* pairs = reinterpret_cast<Pair*>(row + rowWords + (room + 1) / 2);
        uint64_t* keys = row + rowWords + (room + 1) / 2;
        double* kept = reinterpret_cast<double*>(keys + room);

        // Every list to ranks, forward part first and sorted, backward part
        // behind it in its order; where the forward weights go; whether the
        // forward hubs take the dense path; a hub's matrix row.
#pragma omp for schedule(dynamic, 1)
        for (int32_t chunk = 0; chunk < chunks; ++chunk) {
            const int32_t uEnd = int32_t(std::min<int64_t>(n, int64_t(chunk + 1) * NodesPerChunk));
            const int32_t* ahead = neighbourStart[chunk * NodesPerChunk];
            for (int32_t u = chunk * NodesPerChunk; u < uEnd; ++u) {
                const int32_t r = rank[u];
                int32_t* list = neighbourStart[u];
                double* w = weightStart[u];
                const int32_t d = degree(u);
                const int32_t* want = std::min<const int32_t*>(list + d + LookupsAhead, neighbourStart[uEnd]);
                for (; ahead < want; ++ahead)
                    __builtin_prefetch(&rank[*ahead]);
                // The forward entries' ranks and weights in the buffers, in
                // list order.
                int32_t forward = 0;
                uint64_t lowBits = 0;
                for (int32_t k = 0; k < d; ++k) {
                    const int32_t q = rank[list[k]];
                    list[k] = q;
                    hits[forward] = q;
                    kept[forward] = w[k];
                    const bool up = q > r;
                    lowBits |= std::bit_cast<uint64_t>(w[k]) & -uint64_t(up);
                    forward += up;
                }
                // The backward entries to the back, from the last down: a
                // slot is written only once its entry has been read. A list
                // of one part only stays where it is.
                int32_t back = forward == 0 || forward == d ? 0 : d;
                for (int32_t k = back - 1; k >= 0; --k) {
                    const int32_t q = list[k];
                    const double x = w[k];
                    list[back - 1] = q;
                    w[back - 1] = x;
                    back -= q < r;
                }
                // Where each forward entry goes in the part sorted by rank:
                // counted for a short part, sorted for a longer one.
                const uint64_t placeMask = placeBits(forward);
                const bool packed = (lowBits & placeMask) == 0;
                int32_t forwardHubs = 0;
                if (forward <= CountedSort) {
                    uint32_t* place = reinterpret_cast<uint32_t*>(keys);
                    placesByRank(hits, forward, place);
                    for (int32_t f = 0; f < forward; ++f) {
                        const int32_t q = hits[f];
                        const uint32_t k = place[f];
                        list[k] = q;
                        if (packed)
                            w[f] = std::bit_cast<double>(std::bit_cast<uint64_t>(kept[f]) | uint64_t(k));
                        else
                            w[k] = kept[f];
                        forwardHubs += q >= matrixBase;
                    }
                } else if (packed) {
                    for (int32_t k = 0; k < forward; ++k)
                        keys[k] = uint64_t(uint32_t(hits[k])) << 32 | uint32_t(k);
                    std::sort(keys, keys + forward);
                    for (int32_t k = 0; k < forward; ++k) {
                        const int32_t q = int32_t(keys[k] >> 32);
                        const uint32_t f = uint32_t(keys[k]);
                        list[k] = q;
                        w[f] = std::bit_cast<double>(std::bit_cast<uint64_t>(kept[f]) | uint64_t(k));
                        forwardHubs += q >= matrixBase;
                    }
                } else {
                    for (int32_t k = 0; k < forward; ++k)
                        keys[k] = uint64_t(uint32_t(hits[k])) << 32 | uint32_t(k);
                    std::sort(keys, keys + forward);
                    for (int32_t k = 0; k < forward; ++k) {
                        const int32_t q = int32_t(keys[k] >> 32);
                        list[k] = q;
                        w[k] = kept[uint32_t(keys[k])];
                        forwardHubs += q >= matrixBase;
                    }
                }
                const int64_t span = forwardHubs == 0 ? 0
                                                      : ((list[forward - 1] - matrixBase) >> 6) -
                                                            ((list[forward - forwardHubs] - matrixBase) >> 6) + 1;
                dense[r] = uint8_t(forwardHubs >= 2 && span <= DenseRatio * (forwardHubs - 1)) |
                           uint8_t(packed ? Packed : 0);
                forwardLength[r] = forward;
                degreeOf[r] = d;
                first[r] = list - entries;
                count[r] = 0;
                if (r >= matrixBase) {
                    uint64_t* m = matrix + size_t(r - matrixBase) * rowWords;
                    std::memset(m, 0, sizeof(uint64_t) * rowWords);
                    for (int32_t k = 0; k < d; ++k) {
                        const int32_t q = list[k];
                        const bool isHub = q >= matrixBase;
                        const int32_t c = isHub ? q - matrixBase : 0;
                        m[c >> 6] |= uint64_t(isHub) << (c & 63);
                    }
                }
            }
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
        // sparse path.
#pragma omp for schedule(dynamic, 16)
        for (int32_t p = 0; p < n; ++p) {
            const int32_t s = n - 1 - p;
            const int32_t* b = entries + first[s];
            const int64_t bEnd = forwardLength[s];
            if (dense[s] & Dense) {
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
                    corner(matrix, rowWords, row, w0, w1, h, hEnd, matrixBase, hub + (matrixBase - hubBase));
                for (int64_t w = w0; w <= w1; ++w)
                    row[w] = 0;
                credit(s, twice / 2);
            }
            const int32_t* back = b + bEnd;
            const int64_t backEnd = degreeOf[s] - bEnd;
            // The next corners, most likely this thread's: the head of the
            // backward list two corners on, and where the lists of the next
            // corner's first entries start (the rest of them are fetched
            // within that corner).
            const int32_t* nextBack = back;
            int64_t nextEnd = 0;
            if (s >= 1) {
                nextBack = entries + first[s - 1] + forwardLength[s - 1];
                nextEnd = degreeOf[s - 1] - forwardLength[s - 1];
                for (int64_t k = 0; k < std::min(OffsetsAhead, nextEnd); ++k) {
                    __builtin_prefetch(&first[nextBack[k]]);
                    __builtin_prefetch(&forwardLength[nextBack[k]]);
                }
            }
            if (s >= 2)
                __builtin_prefetch(entries + first[s - 2] + forwardLength[s - 2]);
            if (bEnd == 0 || backEnd == 0)
                continue;
            for (int64_t i = 0; i < bEnd; ++i)
                mark[b[i] >> 6] |= uint64_t(1) << (b[i] & 63);
            const bool hubCorner = s >= matrixBase;
            int64_t total = 0;
            for (int64_t k = 0; k < backEnd; ++k) {
                // The coming r lie elsewhere: fetch where their lists start,
                // then the head of their forward lists and their counts,
                // ahead of use.
                if (k + OffsetsAhead < backEnd) {
                    __builtin_prefetch(&first[back[k + OffsetsAhead]]);
                    __builtin_prefetch(&forwardLength[back[k + OffsetsAhead]]);
                }
                if (k + ListAhead < backEnd || k + ListAhead - backEnd < nextEnd) {
                    const int32_t next = k + ListAhead < backEnd ? back[k + ListAhead]
                                                                 : nextBack[k + ListAhead - backEnd];
                    const int32_t* line = entries + first[next];
                    const int32_t* lineEnd = line + forwardLength[next];
                    for (int l = 0; l < ListLines && line < lineEnd; ++l, line += 16)
                        __builtin_prefetch(line);
                    __builtin_prefetch(&count[next], 1);
                }
                const int32_t r = back[k];
                if (hubCorner && (dense[r] & Dense))
                    continue;
                const int32_t* a = entries + first[r];
                const int32_t* aEnd = a + forwardLength[r];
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

        // Every list back to node numbers and to its order by (weight,
        // neighbour): the forward part in that order in the buffer (gathered
        // by the places kept with its weights, or sorted), then merged with
        // the backward part from the front (the merge never writes past what
        // it has read of the backward part).
#pragma omp for schedule(dynamic, 1)
        for (int32_t chunk = 0; chunk < chunks; ++chunk) {
            const int32_t uEnd = int32_t(std::min<int64_t>(n, int64_t(chunk + 1) * NodesPerChunk));
            const int32_t* ahead = neighbourStart[chunk * NodesPerChunk];
            for (int32_t u = chunk * NodesPerChunk; u < uEnd; ++u) {
                int32_t* list = neighbourStart[u];
                double* w = weightStart[u];
                const int32_t d = degree(u);
                const int32_t r = rank[u];
                const int32_t* want = std::min<const int32_t*>(list + d + LookupsAhead, neighbourStart[uEnd]);
                for (; ahead < want; ++ahead)
                    __builtin_prefetch(&node[*ahead]);
                const int32_t forward = forwardLength[r];
                for (int32_t k = forward; k < d; ++k)
                    list[k] = node[list[k]];
                if (forward == 0)
                    continue;  // the backward part is the whole list, in order
                if (dense[r] & Packed) {
                    const uint64_t placeMask = placeBits(forward);
                    for (int32_t f = 0; f < forward; ++f) {
                        const uint64_t bits = std::bit_cast<uint64_t>(w[f]);
                        pairs[f] = {std::bit_cast<double>(bits & ~placeMask), node[list[bits & placeMask]]};
                    }
                } else {
                    for (int32_t k = 0; k < forward; ++k)
                        pairs[k] = {w[k], node[list[k]]};
                    std::sort(pairs, pairs + forward, [](const Pair& a, const Pair& b) { return weightOrder(a, b); });
                }
                int32_t i = 0, j = forward, out = 0;
                while (i < forward && j < d) {
                    const Pair a = pairs[i], b{w[j], list[j]};
                    const bool fromBuffer = weightOrder(a, b);
                    list[out] = fromBuffer ? a.v : b.v;
                    w[out] = fromBuffer ? a.w : b.w;
                    i += fromBuffer;
                    j += !fromBuffer;
                    ++out;
                }
                for (; i < forward; ++i, ++out) {
                    list[out] = pairs[i].v;
                    w[out] = pairs[i].w;
                }
            }
        }
        // The first entries by rank are no longer read: their array now
        // takes the social degrees.
#pragma omp for schedule(static)
        for (int32_t u = 0; u < n; ++u)
            socialDegree[u] = count[rank[u]];
        // The counts by rank are all read: their array now takes the maxima.
#pragma omp for schedule(dynamic, 4)
        for (int32_t chunk = 0; chunk < chunks; ++chunk) {
            const int32_t uEnd = int32_t(std::min<int64_t>(n, int64_t(chunk + 1) * NodesPerChunk));
            const int32_t* ahead = neighbourStart[chunk * NodesPerChunk];
            for (int32_t u = chunk * NodesPerChunk; u < uEnd; ++u) {
                const int32_t* list = neighbours(u);
                const int32_t d = degree(u);
                const int32_t* want = std::min<const int32_t*>(list + d + LookupsAhead, neighbourStart[uEnd]);
                for (; ahead < want; ++ahead)
                    __builtin_prefetch(&socialDegree[*ahead]);
                int64_t best = 0;
                for (int32_t k = 0; k < d; ++k)
                    best = std::max(best, socialDegree[list[k]]);
                maxNeighbourSocialDegree[u] = best;
            }
        }
    }
    std::free(scratch);
    std::free(matrix);
    std::free(dense);
    std::free(rank);
}
