// Weighted core number of every node over a limited set of strength levels.
//
// What it computes. The strength of a node is the sum of its arc weights
// (AdjacencyGraph::strength, which fixes the order of the additions). The
// levels are the ascending strengths of all nodes when there are at most
// ncut nodes, otherwise the sorted strengths at the cut positions of a
// ThresholdSlicer with at most ncut slices and spacing 1. The nodes are then
// peeled: at each level L in ascending order, passes over the nodes left,
// in decreasing node number, remove every node whose remaining strength (its
// strength less the weights of its removed neighbours) is <= L, until a
// pass removes nothing. coreNumber[u] = the level at which u went; 0.0 for
// nodes never removed (a remaining strength that became NaN, inf - inf,
// never passes the test).
// No levels (a slicer that finds no cut) leaves every value at 0.0; an ncut
// below 1 is taken as 1, a single level at the largest strength.
//
// What it requires: every weight > 0 and not NaN, each arc in both end
// nodes' lists with the same weight, as the arc loader builds the graph.
//
// How. Each node waits in the bucket of the first level that is >= its
// remaining strength (a doubly linked list per level, found by bisection
// over the levels). At level k the nodes of bucket k become candidates; the
// passes are replayed exactly: candidates of the current pass sit in a set
// of node numbers taken from the highest down, and a node that falls to <= L when a neighbour x
// is removed joins the current pass if its number is below x (the pass has
// not reached it yet) or else the next pass. A neighbour that stays above L
// moves down to the bucket of its new remaining strength.
//
// Why: the passes themselves cost the nodes left at every level, levels x
// nodes in all; this costs O(entries log levels + N) whatever the
// number of levels (plus N / 4096 words per pass to find the members).
// Because the removals happen in exactly the order of the
// passes, and each removed node subtracts its weights from its neighbours
// from its last entry to its first, every remaining strength goes through
// the same floating-point subtractions in the same order: the results agree
// with the passes to the bit for any weights, not only for sums that are
// exactly representable. (A different removal order, such as a plain
// smallest-first queue, would agree exactly only on such sums and could
// differ in the last bits on others, moving a node across a level boundary.)
//
// Memory: the remaining strengths are kept in coreNumber until each node's
// level replaces its own; the levels; a 12-byte bucket record (state and
// links) per node and two bits per node for the sets of this pass and the
// next: about 12.3 bytes per node, the sorted strengths (8 bytes per node) only during the level choice, before
// the rest is allocated. The neighbours' strengths and records are fetched a
// few entries ahead of their update. Allocation stop titled "Node Analysis".
#include "graph/AdjacencyGraph.h"

#include "analysis/ThresholdSlicer.h"
#include "graph/AllocationStop.h"
#include "host/Sort.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

// States besides a bucket index (>= 0).
constexpr int32_t Removed = -1;
constexpr int32_t Candidate = -2;
constexpr int32_t Stuck = -3;  // remaining strength NaN: never removed

// The level set for the strengths of the listed nodes: sorted ascending into
// *levels (owned by the caller after the call). Returns the level count.
int32_t chooseLevels(const double* strength, const AdjacencyGraph& g, int32_t ncut,
                     double** levels)
{
    const int32_t n = g.nodeCount;
    double* sorted = guardedArray<double>(size_t(n) + 1, alloc_title::NodeAnalysis);
    int32_t c = 0;
    for (int32_t u = n - 1; u >= 0; --u)
        if (g.degree(u) > 0)
            sorted[c++] = strength[u];
    sortDouble(sorted, 0, c);
    if (c <= ncut) {
        *levels = sorted;
        return c;
    }
    int32_t count = 0;
    double* chosen = nullptr;
    {
        ThresholdSlicer slicer(c, sorted, ncut, 1);
        count = slicer.cutCount();
        chosen = guardedArray<double>(size_t(count) + 1, alloc_title::NodeAnalysis);
        for (int32_t i = 0; i < count; ++i)
            chosen[i] = sorted[slicer.cuts()[i]];
    }
    std::free(sorted);
    *levels = chosen;
    return count;
}

// A node's place among the buckets, in one 12-byte record so that an update
// touches one line.
struct Link {
    int32_t state;  // bucket index, or Removed, Candidate, Stuck
    int32_t next;
    int32_t prev;
};

struct Buckets {
    int32_t* head;  // level -> first node, -1 when empty; levelCount + 1 of them
    Link* link;

    void push(int32_t b, int32_t u)
    {
        link[u] = {b, head[b], -1};
        if (head[b] >= 0)
            link[head[b]].prev = u;
        head[b] = u;
    }
    void unlink(int32_t u)
    {
        const Link l = link[u];
        if (l.prev >= 0)
            link[l.prev].next = l.next;
        else
            head[l.state] = l.next;
        if (l.next >= 0)
            link[l.next].prev = l.prev;
    }
};

// A set of node numbers as two levels of bits: bit u of the lower level, and
// bit j of the upper level when word j of the lower level is not 0. Taking
// the highest member at or below a number skips 4096 numbers per upper word,
// so a pass costs its members plus N / 4096 words, whatever its spread.
struct NodeSet {
    uint64_t* low;
    uint64_t* high;

    static size_t lowWords(int32_t n) { return (size_t(n) + 63) / 64; }
    static size_t highWords(int32_t n) { return (lowWords(n) + 63) / 64; }

    void insert(int32_t u)
    {
        low[u >> 6] |= uint64_t(1) << (u & 63);
        high[u >> 12] |= uint64_t(1) << ((u >> 6) & 63);
    }
    void erase(int32_t u)
    {
        const size_t w = size_t(u) >> 6;
        low[w] &= ~(uint64_t(1) << (u & 63));
        if (low[w] == 0)
            high[w >> 6] &= ~(uint64_t(1) << (w & 63));
    }
    // The highest member <= u, or -1.
    int32_t highestAtOrBelow(int32_t u) const
    {
        if (u < 0)
            return -1;
        int64_t w = u >> 6;
        const uint64_t here = low[w] & (~uint64_t(0) >> (63 - (u & 63)));
        if (here != 0)
            return int32_t(w * 64 + 63 - __builtin_clzll(here));
        int64_t h = w >> 6;
        uint64_t upper = (w & 63) == 0 ? 0 : high[h] & (~uint64_t(0) >> (64 - (w & 63)));
        while (upper == 0) {
            if (h == 0)
                return -1;
            upper = high[--h];
        }
        w = h * 64 + 63 - __builtin_clzll(upper);
        return int32_t(w * 64 + 63 - __builtin_clzll(low[w]));
    }
};

// How many entries ahead the neighbour update fetches a neighbour's
// remaining strength and record.
constexpr int32_t NeighboursAhead = 8;

}  // namespace

void AdjacencyGraph::computeWeightedCoreNumbers(double* coreNumber, int32_t ncut) const
{
    const int32_t n = nodeCount;
    if (ncut < 1)
        ncut = 1;
    if (n == 0)
        return;

    // The remaining strengths live in coreNumber: a node's entry becomes its
    // level when it goes, and is not touched again.
    double* remaining = coreNumber;
    int32_t listed = 0;
    for (int32_t u = 0; u < n; ++u) {
        remaining[u] = strength(u);
        listed += degree(u) > 0;
    }
    double* levels = nullptr;
    const int32_t levelCount = chooseLevels(remaining, *this, ncut, &levels);
    if (levelCount == 0 || listed == 0) {
        std::free(levels);
        std::fill(coreNumber, coreNumber + n, 0.0);
        return;
    }

    // One block: the nodes of this pass and of the next as two sets, the
    // bucket heads, then the records.
    const size_t setWords = NodeSet::lowWords(n) + NodeSet::highWords(n);
    const size_t headWords = (size_t(levelCount) + 2) / 2;
    uint64_t* words = static_cast<uint64_t*>(guardedMalloc(
        sizeof(uint64_t) * (2 * setWords + headWords) + sizeof(Link) * size_t(n), alloc_title::NodeAnalysis));
    Buckets buckets{reinterpret_cast<int32_t*>(words + 2 * setWords),
                    reinterpret_cast<Link*>(words + 2 * setWords + headWords)};
    uint64_t* sets = words;
    std::fill(sets, sets + 2 * setWords, uint64_t(0));
    NodeSet pass{sets, sets + NodeSet::lowWords(n)};
    NodeSet later{sets + setWords, sets + setWords + NodeSet::lowWords(n)};
    std::fill(buckets.head, buckets.head + levelCount + 1, -1);
    double* const levelEnd = levels + levelCount;
    for (int32_t u = n - 1; u >= 0; --u) {
        if (degree(u) == 0) {
            buckets.link[u].state = Removed;  // never listed; its strength is 0.0
            continue;
        }
        buckets.push(int32_t(std::lower_bound(levels, levelEnd, remaining[u]) - levels), u);
    }

    int32_t left = listed;
    for (int32_t level = 0; level < levelCount && left > 0; ++level) {
        const double L = levels[level];
        // The highest member of this pass and of the next, -1 for none.
        int32_t top = -1, laterTop = -1;
        for (int32_t u = buckets.head[level]; u >= 0; u = buckets.link[u].next) {
            buckets.link[u].state = Candidate;
            pass.insert(u);
            top = std::max(top, u);
        }
        buckets.head[level] = -1;
        while (top >= 0) {
            // The pass: its members in decreasing node number.
            for (int32_t x = pass.highestAtOrBelow(top); x >= 0; x = pass.highestAtOrBelow(x - 1)) {
                pass.erase(x);
                if (!(L >= remaining[x])) {  // became NaN while waiting
                    buckets.link[x].state = Stuck;
                    continue;
                }
                coreNumber[x] = L;
                buckets.link[x].state = Removed;
                if (--left == 0)
                    break;
                const int32_t* list = neighbours(x);
                const double* w = weights(x);
                for (int32_t k = degree(x) - 1; k >= 0 && k >= degree(x) - NeighboursAhead; --k) {
                    __builtin_prefetch(&remaining[list[k]], 1);
                    __builtin_prefetch(&buckets.link[list[k]], 1);
                }
                for (int32_t k = degree(x) - 1; k >= 0; --k) {
                    if (k >= NeighboursAhead) {
                        const int32_t ahead = list[k - NeighboursAhead];
                        __builtin_prefetch(&remaining[ahead], 1);
                        __builtin_prefetch(&buckets.link[ahead], 1);
                    }
                    const int32_t y = list[k];
                    const int32_t b = buckets.link[y].state;
                    if (b == Removed)
                        continue;  // its entry holds its level
                    const double r = (remaining[y] -= w[k]);
                    if (b < 0)
                        continue;  // stuck, or already a candidate
                    if (L >= r) {
                        // The pass has yet to reach a lower number; a higher
                        // one waits for the next pass.
                        buckets.unlink(y);
                        buckets.link[y].state = Candidate;
                        if (y < x) {
                            pass.insert(y);
                        } else {
                            later.insert(y);
                            laterTop = std::max(laterTop, y);
                        }
                    } else if (std::isnan(r)) {
                        buckets.unlink(y);
                        buckets.link[y].state = Stuck;
                    } else if (b > level + 1 && levels[b - 1] >= r) {
                        buckets.unlink(y);
                        buckets.push(int32_t(std::lower_bound(levels + level + 1, levels + b, r) -
                                             levels),
                                     y);
                    }
                }
            }
            if (left == 0)
                break;
            std::swap(pass, later);
            top = laterTop;
            laterTop = -1;
        }
    }
    // The nodes never removed hold a remaining strength: they get 0.0.
    for (int32_t u = 0; u < n; ++u)
        if (buckets.link[u].state != Removed)
            coreNumber[u] = 0.0;
    std::free(words);
    std::free(levels);
}
