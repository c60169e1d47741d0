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
// Cost of an update: every neighbour of a removed node, removed or not, gets
// the subtraction in its 16-byte record (remaining strength, state, next
// node of its bucket), one line, and a single comparison with the floor of
// its bucket (the level below) tells whether it needs any more: only then is
// its state looked at, so the common update has no branch that depends on
// the neighbour. The lists of the pass's coming members, and the records of
// the coming neighbours, are fetched ahead of use.
//
// Memory: the records (16 bytes per node), two bits per node for the sets of
// this pass and the next, the levels and, per level, a bucket head and a
// floor: about 16.3 bytes per node. The caller's result array holds the
// strengths until the records take them, then the buckets' back links (4
// bytes per node), and gets the levels at the end, from the records' states;
// the sorted strengths (8 bytes per node) live only during the level choice,
// before the rest is allocated. Allocation stop titled "Node Analysis".
#include "graph/AdjacencyGraph.h"

#include "analysis/ThresholdSlicer.h"
#include "graph/AllocationStop.h"
#include "host/Sort.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// States besides a bucket index (>= 0).
constexpr int32_t Unlisted = -1;  // no arc: never a candidate
constexpr int32_t Candidate = -2;
constexpr int32_t Stuck = -3;  // remaining strength NaN: never removed
// Removed at the level of index i: -4 - i.
constexpr int32_t removedAt(int32_t level) { return -4 - level; }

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

// What an update of a node reads and writes, in one aligned 16-byte record:
// one line per update. The state is a bucket index, or Unlisted, Candidate,
// Stuck, removedAt(level); next is the following node of its bucket.
struct alignas(16) Node {
    double remaining;  // strength less the weights of the removed neighbours
    int32_t state;
    int32_t next;
};

// The buckets: a doubly linked list per level through Node::next and the
// back links. Only a move or a new candidate touches a list. The back links
// are 32-bit node numbers in the bytes of the caller's result array, which
// holds nothing else during the peeling; they are read and written as bytes,
// which may share storage with the doubles there.
struct Buckets {
    int32_t* head;  // level -> first node, -1 when empty; levelCount + 1 of them
    Node* node;
    unsigned char* back;

    int32_t prev(int32_t u) const
    {
        int32_t p;
        std::memcpy(&p, back + 4 * size_t(u), sizeof p);
        return p;
    }
    void setPrev(int32_t u, int32_t p) { std::memcpy(back + 4 * size_t(u), &p, sizeof p); }

    void push(int32_t b, int32_t u)
    {
        node[u].state = b;
        node[u].next = head[b];
        setPrev(u, -1);
        if (head[b] >= 0)
            setPrev(head[b], u);
        head[b] = u;
    }
    void unlink(int32_t u)
    {
        const int32_t p = prev(u), next = node[u].next;
        if (p >= 0)
            node[p].next = next;
        else
            head[node[u].state] = next;
        if (next >= 0)
            setPrev(next, p);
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

// How many entries ahead the neighbour update fetches a neighbour's record.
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

    // One block, in huge pages where the system gives them (the records are
    // read and written at random): the records, the nodes of this pass and
    // of the next as two sets, the floors, then the bucket heads.
    const size_t setWords = NodeSet::lowWords(n) + NodeSet::highWords(n);
    const size_t floorCount = size_t(levelCount) + 5;
    const size_t headWords = (size_t(levelCount) + 2) / 2;
    Node* node = static_cast<Node*>(guardedLargeMalloc(
        sizeof(Node) * size_t(n) + sizeof(uint64_t) * (2 * setWords + floorCount + headWords),
        alloc_title::NodeAnalysis));
    uint64_t* sets = reinterpret_cast<uint64_t*>(node + n);
    double* floors = reinterpret_cast<double*>(sets + 2 * setWords);
    // The strengths go to the records before the back links take their place.
    for (int32_t u = 0; u < n; ++u)
        node[u].remaining = coreNumber[u];
    Buckets buckets{reinterpret_cast<int32_t*>(floors + floorCount), node,
                    reinterpret_cast<unsigned char*>(coreNumber)};
    std::fill(sets, sets + 2 * setWords, uint64_t(0));
    NodeSet pass{sets, sets + NodeSet::lowWords(n)};
    NodeSet later{sets + setWords, sets + setWords + NodeSet::lowWords(n)};
    std::fill(buckets.head, buckets.head + levelCount + 1, -1);
    // floor[state]: a node in bucket b >= 1 needs a look at its bucket only
    // when its remaining strength is no longer above levels[b - 1] (or is
    // NaN); below the current level's bucket no node waits. The other states
    // (and bucket 0, emptied first) get -inf: only a NaN strength (or, for a
    // removed node, -inf) leaves the quick path, and the look finds nothing
    // to do. Every removedAt state reads the floor of removedAt(0).
    double* const floor = floors + 4;
    for (int32_t b = removedAt(0); b <= 0; ++b)
        floor[b] = -std::numeric_limits<double>::infinity();
    for (int32_t b = 1; b <= levelCount; ++b)
        floor[b] = levels[b - 1];
    double* const levelEnd = levels + levelCount;
    for (int32_t u = n - 1; u >= 0; --u) {
        if (degree(u) == 0) {
            node[u].state = Unlisted;
            continue;
        }
        buckets.push(int32_t(std::lower_bound(levels, levelEnd, node[u].remaining) - levels), u);
    }

    int32_t left = listed;
    for (int32_t level = 0; level < levelCount && left > 0; ++level) {
        const double L = levels[level];
        // The highest member of this pass and of the next, -1 for none.
        int32_t top = -1, laterTop = -1;
        for (int32_t u = buckets.head[level]; u >= 0; u = node[u].next) {
            node[u].state = Candidate;
            pass.insert(u);
            top = std::max(top, u);
        }
        buckets.head[level] = -1;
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
                        __builtin_prefetch(&node[next]);
                        __builtin_prefetch(neighbours(next) + degree(next) - 1);
                        __builtin_prefetch(weights(next) + degree(next) - 1);
                        const int32_t after = pass.highestAtOrBelow(next - 1);
                        if (after >= 0) {
                            __builtin_prefetch(&neighbourStart[after]);
                            __builtin_prefetch(&weightStart[after]);
                        }
                    }
                }
                if (!(L >= node[x].remaining)) {  // became NaN while waiting
                    node[x].state = Stuck;
                    continue;
                }
                node[x].state = removedAt(level);  // its level is written at the end
                if (--left == 0)
                    break;
                const int32_t* list = neighbours(x);
                const double* w = weights(x);
                for (int32_t k = degree(x) - 1; k >= 0 && k >= degree(x) - NeighboursAhead; --k)
                    __builtin_prefetch(&node[list[k]], 1);
                for (int32_t k = degree(x) - 1; k >= 0; --k) {
                    if (k >= NeighboursAhead)
                        __builtin_prefetch(&node[list[k - NeighboursAhead]], 1);
                    const int32_t y = list[k];
                    // Every neighbour is lowered, a removed one too (its
                    // strength is not read again): no branch on its state,
                    // which follows no pattern the processor could guess.
                    const double r = node[y].remaining - w[k];
                    node[y].remaining = r;
                    const int32_t b = node[y].state;
                    if (r > floor[std::max(b, removedAt(0))])
                        continue;  // stays in its bucket, or no longer waits in one
                    if (b < 0)
                        continue;  // removed, stuck or already a candidate
                    if (L >= r) {
                        // The pass has yet to reach a lower number; a higher
                        // one waits for the next pass.
                        buckets.unlink(y);
                        node[y].state = Candidate;
                        if (y < x) {
                            pass.insert(y);
                        } else {
                            later.insert(y);
                            laterTop = std::max(laterTop, y);
                        }
                    } else if (std::isnan(r)) {
                        buckets.unlink(y);
                        node[y].state = Stuck;
                    } else {
                        // Above L, at or below the floor of its bucket b >
                        // level + 1: down to the first level >= r.
                        buckets.unlink(y);
                        buckets.push(int32_t(std::lower_bound(levels + level + 1, levels + b, r) - levels), y);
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
    // The levels of the removed nodes; 0.0 for the others.
    for (int32_t u = 0; u < n; ++u) {
        const int32_t state = node[u].state;
        coreNumber[u] = state <= removedAt(0) ? levels[removedAt(0) - state] : 0.0;
    }
    std::free(node);
    std::free(levels);
}
