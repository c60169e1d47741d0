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
// How. The passes are replayed exactly, without walking the nodes that
// cannot go. At level L a scan of the nodes left (kept in ascending number,
// those gone dropped at each scan) finds the first pass: every node at or
// below L. The members of a pass sit in a set of node numbers taken from the
// highest down; a node that falls to <= L when a neighbour x is removed joins
// the current pass if its number is below x (the pass has not reached it yet)
// or else the next pass. The level ends when a pass is empty.
//
// Why: the passes themselves walk the nodes left at every pass, and a level
// takes at least one pass; this walks them once per level (a sequential read
// of a shrinking list), and a pass costs only its members plus N / 4096 words
// to find them. Because the removals happen in exactly the order of the
// passes, and each removed node subtracts its weights from its neighbours
// from its last entry to its first, every remaining strength goes through
// the same floating-point subtractions in the same order: the results agree
// with the passes to the bit for any weights, not only for sums that are
// exactly representable. (A different removal order, such as a plain
// smallest-first queue, would agree exactly only on such sums and could
// differ in the last bits on others, moving a node across a level boundary.)
//
// Cost of an update: every neighbour of a removed node, removed or not, gets
// the subtraction in its remaining strength (8 bytes), and a single
// comparison with L tells whether it needs any more; a removed node's
// strength is set to inf, so that it never passes (but at the level inf,
// where the set of nodes gone tells). The common update has no branch that
// depends on the neighbour. The lists of the pass's coming members, and the
// strengths of the coming neighbours, are fetched ahead of use.
//
// Memory: the remaining strengths (8 bytes per node), the list of the nodes
// left (4 bytes per node), one bit per node for the nodes gone and two for
// the sets of this pass and the next: about 12.4 bytes per node, in one
// allocation; the levels; the sorted strengths (8 bytes per node) only
// during the level choice, before the rest is allocated, while the
// strengths wait in coreNumber. Allocation stop titled "Node Analysis".
#include "graph/AdjacencyGraph.h"

#include "analysis/ThresholdSlicer.h"
#include "graph/AllocationStop.h"
#include "host/Sort.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace {

// Every node's strength into strength[], equal to AdjacencyGraph::strength
// to the bit: each node's weights added from its last entry to its first,
// starting from 0.0. One node's additions form a chain, each waiting for the
// one before, so a hub's sum costs the latency of an addition per entry;
// four runs of nodes with about equal entry counts are summed side by side,
// so that four chains advance at once. Each run goes from its highest node
// down, its weights from the last to the first (the lists lie back to back).
void allStrengths(const AdjacencyGraph& g, double* strength)
{
    constexpr int Lanes = 4;
    struct Lane {
        int32_t u, low;  // the node being summed; the run's lowest node
        const double* p;  // u's entries still to add are stop..p-1
        const double* stop;
        double s;
    };
    const int32_t n = g.nodeCount;
    Lane lane[Lanes];
    int32_t bound = n;  // the runs are [first node of run i, first of run i + 1)
    for (int i = Lanes - 1; i >= 0; --i) {
        // The first node whose entries start at or past i / Lanes of them.
        const int64_t target = g.entryCount * i / Lanes;
        int32_t lo = 0, hi = bound;
        while (lo < hi) {
            const int32_t mid = lo + (hi - lo) / 2;
            if (g.firstEntry(mid) < target)
                lo = mid + 1;
            else
                hi = mid;
        }
        if (i == 0)
            lo = 0;
        Lane& l = lane[i];
        l = {bound - 1, lo, nullptr, nullptr, 0.0};
        if (l.u >= l.low) {
            l.stop = g.weights(l.u);
            l.p = l.stop + g.degree(l.u);
        }
        bound = lo;
    }
    // One addition of a run, or the end of its node; false once the run is done.
    auto step = [&](Lane& l) {
        if (l.p != l.stop) {
            l.s += *--l.p;
            return true;
        }
        strength[l.u] = l.s;
        if (--l.u < l.low)
            return false;
        l.s = 0.0;
        l.stop = g.weights(l.u);
        l.p = l.stop + g.degree(l.u);
        return true;
    };
    bool everyRun = true;
    for (const Lane& l : lane)
        everyRun = everyRun && l.u >= l.low;
    if (everyRun)
        while (step(lane[0]) & step(lane[1]) & step(lane[2]) & step(lane[3])) {
        }
    // The runs left, one at a time (a run that ended is not stepped again).
    for (Lane& l : lane)
        if (l.u >= l.low)
            while (step(l)) {
            }
}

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
    bool contains(int32_t u) const { return (low[u >> 6] >> (u & 63) & 1) != 0; }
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
// remaining strength.
constexpr int32_t NeighboursAhead = 8;

}  // namespace

void AdjacencyGraph::computeWeightedCoreNumbers(double* coreNumber, int32_t ncut) const
{
    const int32_t n = nodeCount;
    if (ncut < 1)
        ncut = 1;
    if (n == 0)
        return;

    // The strengths wait in coreNumber for the level choice.
    allStrengths(*this, coreNumber);
    int32_t listed = 0;
    for (int32_t u = 0; u < n; ++u)
        listed += degree(u) > 0;
    double* levels = nullptr;
    const int32_t levelCount = chooseLevels(coreNumber, *this, ncut, &levels);
    if (levelCount == 0 || listed == 0) {
        std::free(levels);
        std::fill(coreNumber, coreNumber + n, 0.0);
        return;
    }

    // One block, in huge pages where the system gives them (the remaining
    // strengths are read and written at random): the remaining strengths,
    // the nodes left to scan, the nodes gone, the nodes of this pass and of
    // the next as two sets.
    const size_t setWords = NodeSet::lowWords(n) + NodeSet::highWords(n);
    const size_t goneWords = NodeSet::lowWords(n);
    double* remaining = static_cast<double*>(guardedLargeMalloc(
        sizeof(double) * size_t(n) + sizeof(uint64_t) * (goneWords + 2 * setWords) + sizeof(int32_t) * size_t(n),
        alloc_title::NodeAnalysis));
    uint64_t* gone = reinterpret_cast<uint64_t*>(remaining + n);
    uint64_t* sets = gone + goneWords;
    int32_t* scan = reinterpret_cast<int32_t*>(sets + 2 * setWords);
    std::fill(gone, gone + goneWords + 2 * setWords, uint64_t(0));
    NodeSet pass{sets, sets + NodeSet::lowWords(n)};
    NodeSet later{sets + setWords, sets + setWords + NodeSet::lowWords(n)};
    auto isGone = [gone](int32_t u) { return (gone[u >> 6] >> (u & 63) & 1) != 0; };
    auto setGone = [gone](int32_t u) { gone[u >> 6] |= uint64_t(1) << (u & 63); };
    int32_t scanned = 0;
    for (int32_t u = 0; u < n; ++u) {
        remaining[u] = coreNumber[u];
        coreNumber[u] = 0.0;
        if (degree(u) > 0)
            scan[scanned++] = u;
        else
            setGone(u);
    }
    const double inf = std::numeric_limits<double>::infinity();

    int32_t left = listed;
    for (int32_t level = 0; level < levelCount && left > 0; ++level) {
        const double L = levels[level];
        // The highest member of this pass and of the next, -1 for none.
        int32_t top = -1, laterTop = -1;
        // The scan: the nodes at or below L are this level's first pass
        // (and gone by its end); they and the nodes gone since the last scan
        // leave the list, which is rewritten in place without a branch.
        int32_t kept = 0;
        for (int32_t i = 0; i < scanned; ++i) {
            const int32_t u = scan[i];
            const bool below = L >= remaining[u];
            const bool out = isGone(u);
            if (below && !out) {
                pass.insert(u);
                top = u;  // the scan goes up
            }
            scan[kept] = u;
            kept += !(below || out);
        }
        scanned = kept;
        while (top >= 0) {
            // The pass: its members in decreasing node number.
            for (int32_t x = pass.highestAtOrBelow(top); x >= 0; x = pass.highestAtOrBelow(x - 1)) {
                pass.erase(x);
                // The members that follow, as the pass stands (a neighbour
                // of x may still join it in between: then the fetch is in
                // vain): the lists' ends of the next, the list starts of the
                // one after.
                {
                    const int32_t next = pass.highestAtOrBelow(x - 1);
                    if (next >= 0) {
                        __builtin_prefetch(&remaining[next]);
                        __builtin_prefetch(neighbours(next) + degree(next) - 1);
                        __builtin_prefetch(weights(next) + degree(next) - 1);
                        const int32_t after = pass.highestAtOrBelow(next - 1);
                        if (after >= 0) {
                            __builtin_prefetch(&neighbourStart[after]);
                            __builtin_prefetch(&weightStart[after]);
                        }
                    }
                }
                setGone(x);  // removed, or stuck for good
                if (!(L >= remaining[x]))  // became NaN while waiting: never removed
                    continue;
                coreNumber[x] = L;
                remaining[x] = inf;  // above every level but inf
                if (--left == 0)
                    break;
                const int32_t* list = neighbours(x);
                const double* w = weights(x);
                for (int32_t k = degree(x) - 1; k >= 0 && k >= degree(x) - NeighboursAhead; --k)
                    __builtin_prefetch(&remaining[list[k]], 1);
                for (int32_t k = degree(x) - 1; k >= 0; --k) {
                    if (k >= NeighboursAhead)
                        __builtin_prefetch(&remaining[list[k - NeighboursAhead]], 1);
                    const int32_t y = list[k];
                    // Every neighbour is lowered, a removed one too: no
                    // branch on whether it is gone, which follows no pattern
                    // the processor could guess.
                    const double r = remaining[y] - w[k];
                    remaining[y] = r;
                    if (!(L >= r))
                        continue;  // above L (or NaN): nothing more
                    if (isGone(y) || pass.contains(y) || later.contains(y))
                        continue;  // removed or stuck, or a member already
                    // The pass has yet to reach a lower number; a higher one
                    // waits for the next pass.
                    if (y < x) {
                        pass.insert(y);
                    } else {
                        later.insert(y);
                        laterTop = std::max(laterTop, y);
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
    std::free(remaining);
    std::free(levels);
}
