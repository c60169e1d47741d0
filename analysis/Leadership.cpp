// Leadership ranking of the nodes of a graph whose nodes are partitioned into
// communities.
//
// Definition. Start from the value 1.0 for every node. In each iteration the
// raw score of node i is the sum, over every community other than i's own in
// which i has neighbours, of the contribution of i's best contact there:
//   HeaviestWeight          the previous value of the neighbour on i's
//                           heaviest arc into the community (among equal
//                           weights the one latest in i's list);
//   HighestRanking          the largest previous value among i's neighbours
//                           in the community;
//   HighestWeightedRanking  the largest w * value(v) / strength(i) over those
//                           neighbours v (w the arc weight, strength the sum
//                           of i's arc weights).
// Raw scores are then normalised per community by the community's largest
// raw score M: simple, raw / M (the best node of every community gets 1); or
// by community size, (size(c) * raw) / (M * N), with the node's component
// size in place of N when the graph holds component sizes. The iteration
// stops when the largest change of a value is no more than minDelta, or after
// maxNIteration iterations. A community whose M is 0 gives its members 0.0
// (the plain quotient would be 0 / 0).
//
// Requirements on the input: every weight > 0, every arc in both end nodes'
// lists with the same weight, community indices in 0..C-1.
//
// Algorithm. The only thing that changes between iterations is the value
// array; which neighbours compete for which community slot of a node is
// fixed by the graph and the partition. So each call first compiles a contact
// plan of 32-bit words, and every iteration then replays it. The values,
// communities and component sizes are kept in the call's own numbering of
// the nodes, by descending degree (run numbers), and the plans name
// neighbours by run number; the replays visit the nodes in node order (so
// the graph's lists and the plans are read forwards) and write each raw
// score at the node's run number; the result is written back in node
// numbers at the end. The graph's lists keep their order. Slots open in
// the order of first meeting in a walk of the node's list from its last
// arc to its first, own-community arcs skipped, and every rule adds the
// slot bests from the last opened slot to the first.
// HeaviestWeight and HighestRanking: one forward stream, nodes in node order,
//   node:  [slot count] slot ... slot, slots from the last opened to the first;
//   slot:  HeaviestWeight: the winning neighbour v (fixed by the weights:
//          the first strictly heaviest arc of the backward walk);
//          HighestRanking: ~v for a slot of one contact, else the contact
//          count n followed by the n contacts.
// HighestWeightedRanking needs each contact's weight as well: its replay
// walks the graph's weight lists forwards, nodes in node order, next to a
// copy of the neighbour lists in run numbers, and raises the best product
// of the neighbour's community in a per-community scratch; a backward walk
// of the communities it noted gives the slot order, in which the slot
// bests are divided and added. A slot's largest product does not depend
// on the order its contacts are met in.
// HighestWeightedRanking compares w * value(v) before dividing by the
// node's strength and divides the slot's best product once: correctly
// rounded division by a positive finite number is monotone, so the largest
// quotient is the quotient of the largest product, bit for bit. (A node of
// infinite strength gets 0 from every arc, as the per-arc quotient gives.)
// Community maxima are taken during the replay; the normalisation and the
// residual are one more pass over the nodes. Neither a maximum nor the
// largest change depends on the order in which the nodes are visited, and
// every sum keeps its order, so the numbering changes no bit.
//
// Why. The replay reads per arc one plan word and one previous value (and
// for HighestWeightedRanking the weight and the neighbour's community), and
// allocates nothing per iteration. On a large skewed graph the previous
// values are what costs: most arc ends lead to the few nodes of highest
// degree, which the run numbering puts together at the front of the value
// and community arrays, where they stay in the cache; the replays prefetch
// the values of the words a little ahead for the rest.
// Results are those of the direct marker-and-slot walk to the last bit
// (tests hold that walk as their oracle).
//
// Cost per call: O(N + maxDegree) for the numbering, O(entries) for the
// plan, then per iteration O(N + C + entries); memory: the plan
// (HeaviestWeight: one word per node and per slot; HighestRanking: one word
// per node, per contact and per slot of two or more contacts, at most 1.5
// words per arc entry; HighestWeightedRanking: one word per arc entry), C
// doubles and C ints of community data, and per node 2 doubles of values
// and ints of run numbers, communities and (community-size normalisation
// with component sizes) component sizes; HighestWeightedRanking one double
// of strength more and 2 (maxDegree + 1) + C ints of scratch. The HeaviestWeight
// and HighestRanking compiler holds an int pair per node while it runs.
// All through the allocation stop titled "Leadership".
#include "graph/AdjacencyGraph.h"

#include "graph/AllocationStop.h"
#include "host/MainUI.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int32_t NotMet = -2;
constexpr int32_t OwnCommunity = -1;

// Run number and community of a node side by side: the plan compilers
// gather both for every arc entry, from one line.
struct RunAndCommunity {
    int32_t run;
    int32_t community;
};

// Words the replays may read past a plan's end: they look this far ahead
// to prefetch the values they will gather (and the compilers as far ahead
// for the run numbers and communities).
constexpr int64_t LookAhead = 32;

// Scratch of the plan compiler: a marker per community and per-slot and
// per-entry records for one node at a time (a node opens at most degree
// slots).
struct PlanScratch {
    int32_t* marker = nullptr;         // C entries, NotMet between nodes
    int32_t* slotCommunity = nullptr;  // maxDegree entries each
    int32_t* slotCount = nullptr;      // contacts per slot
    int32_t* slotWinner = nullptr;     // HeaviestWeight: winning neighbour, -1 none
    double* slotBestWeight = nullptr;  // HeaviestWeight
    int64_t* slotFill = nullptr;       // next stream position of each slot
    int32_t* entrySlot = nullptr;      // slot of each list entry, -1 own community
    int32_t* entryRun = nullptr;       // run number of each list entry's neighbour
};

// Opens the slots of node i in a backward walk of its list and fills the slot
// and entry records (winners and entries' neighbours in run numbers);
// returns the number of slots. Resets the markers.
int32_t openSlots(const AdjacencyGraph& g, const RunAndCommunity* node, int32_t i,
                  bool heaviestWeight, PlanScratch& s)
{
    const int32_t* nb = g.neighbours(i);
    const double* wt = g.weights(i);
    const int32_t own = node[i].community;
    s.marker[own] = OwnCommunity;
    int32_t opened = 0;
    for (int32_t k = g.degree(i) - 1; k >= 0; --k) {
        if (k >= LookAhead)
            __builtin_prefetch(node + nb[k - LookAhead]);
        const RunAndCommunity x = node[nb[k]];
        const int32_t v = x.run;
        const int32_t c = x.community;
        s.entryRun[k] = v;
        int32_t m = s.marker[c];
        s.entrySlot[k] = m;
        if (m == OwnCommunity)
            continue;
        if (m == NotMet) {
            m = opened++;
            s.marker[c] = m;
            s.entrySlot[k] = m;
            s.slotCommunity[m] = c;
            s.slotCount[m] = 0;
            s.slotWinner[m] = -1;
            s.slotBestWeight[m] = 0.0;
        }
        s.slotCount[m] += 1;
        if (heaviestWeight && wt[k] > s.slotBestWeight[m]) {
            s.slotBestWeight[m] = wt[k];
            s.slotWinner[m] = v;
        }
    }
    s.marker[own] = NotMet;
    for (int32_t m = 0; m < opened; ++m)
        s.marker[s.slotCommunity[m]] = NotMet;
    return opened;
}

// The plan's stream, grown as it is written and cut to its length at the
// end (realloc through the allocation stop).
struct Stream {
    int32_t* words = nullptr;
    int64_t length = 0;
    int64_t capacity = 0;

    void reserve(int64_t needed)
    {
        if (needed <= capacity)
            return;
        const int64_t grown = std::max(needed, capacity + capacity / 2 + 1024);
        void* p = std::realloc(words, sizeof(int32_t) * size_t(grown));
        allocationStop(p, alloc_title::Leadership);
        words = static_cast<int32_t*>(p);
        capacity = grown;
    }
    void shrink()
    {
        void* p = std::realloc(words, sizeof(int32_t) * size_t(length > 0 ? length : 1));
        allocationStop(p, alloc_title::Leadership);
        words = static_cast<int32_t*>(p);
        capacity = length;
    }
};

// The run's own numbering of the nodes: by descending degree, ties by
// ascending node number. Most arc ends of a skewed graph lead to the few
// nodes of highest degree, so in this numbering the values that the replay
// gathers lie together at the front of the value array and stay in the
// cache. Returns rank: rank[i] is the run's number of node i (N + 1 ints).
// O(N + maxDegree) by counting.
int32_t* rankByDegree(const AdjacencyGraph& g)
{
    const int32_t n = g.nodeCount;
    int32_t* rank = guardedArray<int32_t>(size_t(n) + 1, alloc_title::Leadership);
    // First run number of each degree, highest degree first.
    int32_t* start = guardedArray<int32_t>(size_t(g.maxDegree) + 2, alloc_title::Leadership);
    std::memset(start, 0, sizeof(int32_t) * (size_t(g.maxDegree) + 2));
    for (int32_t i = 0; i < n; ++i)
        start[g.maxDegree - g.degree(i) + 1] += 1;
    for (int32_t d = 1; d <= g.maxDegree + 1; ++d)
        start[d] += start[d - 1];
    for (int32_t i = 0; i < n; ++i) {
        const int32_t r = start[g.maxDegree - g.degree(i)]++;
        rank[i] = r;
    }
    std::free(start);
    return rank;
}

inline void prefetchValue(const double* values, int32_t word)
{
    // A count word or a word past the end prefetches some line of the
    // array or beyond it; a prefetch never faults.
    // word ^ (word >> 31) is ~word for a negative word, without a branch.
    __builtin_prefetch(values + (word ^ (word >> 31)));
}

// Compiles the contact plan of HeaviestWeight or HighestRanking in one pass
// over the graph in node order (its lists are read forwards); neighbours in
// the plan are run numbers (node: run number and community of each node).
// The stream is malloc'ed with LookAhead zero words after its end; the
// replays find its end by the node count.
int32_t* compilePlan(const AdjacencyGraph& g, const RunAndCommunity* node, int32_t communityCount,
                     int32_t bestContact)
{
    const int32_t n = g.nodeCount;
    const bool heaviest = bestContact == HeaviestWeight;
    const size_t slotCapacity = size_t(g.maxDegree) + 1;
    PlanScratch s;
    s.marker = guardedArray<int32_t>(size_t(communityCount), alloc_title::Leadership);
    s.slotCommunity = guardedArray<int32_t>(slotCapacity, alloc_title::Leadership);
    s.slotCount = guardedArray<int32_t>(slotCapacity, alloc_title::Leadership);
    s.slotWinner = guardedArray<int32_t>(slotCapacity, alloc_title::Leadership);
    s.slotBestWeight = guardedArray<double>(slotCapacity, alloc_title::Leadership);
    s.slotFill = guardedArray<int64_t>(slotCapacity, alloc_title::Leadership);
    s.entrySlot = guardedArray<int32_t>(slotCapacity, alloc_title::Leadership);
    s.entryRun = guardedArray<int32_t>(slotCapacity, alloc_title::Leadership);
    for (int32_t c = 0; c < communityCount; ++c)
        s.marker[c] = NotMet;

    Stream out;
    out.reserve(int64_t(n) + g.entryCount / 4 + 1);
    for (int32_t i = 0; i < n; ++i) {
        const int32_t opened = openSlots(g, node, i, heaviest, s);
        if (heaviest) {
            out.reserve(out.length + 1 + opened);
            int32_t* w = out.words;
            const int64_t head = out.length++;
            int32_t kept = 0;
            for (int32_t m = opened - 1; m >= 0; --m)
                if (s.slotWinner[m] >= 0) {
                    w[out.length++] = s.slotWinner[m];
                    ++kept;
                }
            w[head] = kept;
            continue;
        }
        int64_t words = 1;
        for (int32_t m = 0; m < opened; ++m)
            words += s.slotCount[m] == 1 ? 1 : 1 + int64_t(s.slotCount[m]);
        out.reserve(out.length + words);
        int32_t* w = out.words;
        int64_t pos = out.length;
        w[pos++] = opened;
        for (int32_t m = opened - 1; m >= 0; --m) {
            if (s.slotCount[m] == 1) {
                s.slotFill[m] = pos++;
            } else {
                w[pos] = s.slotCount[m];
                s.slotFill[m] = pos + 1;
                pos += 1 + s.slotCount[m];
            }
        }
        out.length = pos;
        // Contacts in the order of the backward walk.
        for (int32_t k = g.degree(i) - 1; k >= 0; --k) {
            const int32_t m = s.entrySlot[k];
            if (m < 0)
                continue;
            const int32_t contact = s.entryRun[k];
            w[s.slotFill[m]++] = s.slotCount[m] == 1 ? ~contact : contact;
        }
    }
    out.reserve(out.length + LookAhead);
    std::memset(out.words + out.length, 0, sizeof(int32_t) * size_t(LookAhead));
    out.length += LookAhead;
    out.shrink();

    std::free(s.marker);
    std::free(s.slotCommunity);
    std::free(s.slotCount);
    std::free(s.slotWinner);
    std::free(s.slotBestWeight);
    std::free(s.slotFill);
    std::free(s.entrySlot);
    std::free(s.entryRun);
    return out.words;
}

// HighestWeightedRanking's plan: the graph's neighbour lists in run
// numbers, entry for entry (own-community entries too), with LookAhead zero
// words after the end.
int32_t* renumberNeighbours(const AdjacencyGraph& g, const int32_t* rank)
{
    const size_t entries = size_t(g.entryCount);
    int32_t* runNb = guardedArray<int32_t>(entries + LookAhead, alloc_title::Leadership);
    const int32_t* nb = g.neighbours(0);
    for (size_t e = 0; e < entries; ++e) {
        if (e + LookAhead < entries)
            __builtin_prefetch(rank + nb[e + LookAhead]);
        runNb[e] = rank[nb[e]];
    }
    std::memset(runNb + entries, 0, sizeof(int32_t) * size_t(LookAhead));
    return runNb;
}

inline void raiseMaximum(double* communityMax, int32_t c, double raw)
{
    if (raw > communityMax[c])
        communityMax[c] = raw;
}

// One replay of the plan, nodes in node order: raw scores into next (in run
// numbers, rank[i] the run number of node i), community maxima into
// communityMax (zeroed by the caller); community in node numbers.
void rawScoresHeaviestWeight(int32_t n, const int32_t* plan, const int32_t* community,
                             const int32_t* rank, const double* prev, double* next,
                             double* communityMax)
{
    const int32_t* p = plan;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t* end = p + 1 + *p;
        prefetchValue(prev, p[LookAhead]);
        ++p;
        double sum = 0.0;
        for (; p != end; ++p) {
            prefetchValue(prev, p[LookAhead]);
            sum = prev[*p] + sum;
        }
        next[rank[i]] = sum;
        raiseMaximum(communityMax, community[i], sum);
    }
}

void rawScoresHighestRanking(int32_t n, const int32_t* plan, const int32_t* community,
                             const int32_t* rank, const double* prev, double* next,
                             double* communityMax)
{
    const int32_t* p = plan;
    for (int32_t i = 0; i < n; ++i) {
        prefetchValue(prev, p[LookAhead]);
        int32_t opened = *p++;
        double sum = 0.0;
        for (; opened > 0; --opened) {
            prefetchValue(prev, p[LookAhead]);
            const int32_t word = *p++;
            double best = 0.0;
            if (word < 0) {
                const double x = prev[~word];
                best = x > 0.0 ? x : 0.0;
            } else {
                for (const int32_t* end = p + word; p != end; ++p) {
                    prefetchValue(prev, p[LookAhead]);
                    const double x = prev[*p];
                    best = x > best ? x : best;
                }
            }
            sum = best + sum;
        }
        next[rank[i]] = sum;
        raiseMaximum(communityMax, community[i], sum);
    }
}

// Nodes in node order, values in run numbers. A forward walk of node i's
// lists raises, per entry, the best product w * value of the neighbour's
// community in slotBest (C doubles, all 0.0 between nodes; the own
// community's is raised too and only reset) and notes the community in
// entryCommunity; a backward walk of those notes then lists the
// communities in the order of first meeting (met[c] is the last node that
// met c; the own community is marked met first). The slot bests are
// divided and added from the last opened slot to the first. The largest
// product of a slot does not depend on the order in which its contacts are
// met (a NaN product never wins), so every raw score is the slot-by-slot
// walk's. The values and communities of the entries LookAhead ahead are
// prefetched. met: C ints, reset here; entryCommunity and opened:
// maxDegree + 1 ints of scratch each.
void rawScoresHighestWeightedRanking(const AdjacencyGraph& g, const int32_t* runNb,
                                     const int32_t* community, const int32_t* rank,
                                     const double* strength, const int32_t* runCommunity,
                                     const double* prev, double* next, double* communityMax,
                                     double* slotBest, int32_t communityCount, int32_t* met,
                                     int32_t* entryCommunity, int32_t* opened)
{
    const int32_t n = g.nodeCount;
    const double* wt = g.weights(0);
    std::fill(met, met + communityCount, -1);
    int64_t e = 0;
    for (int32_t i = 0; i < n; ++i) {
        const int64_t first = e;
        const int64_t end = g.firstEntry(i + 1);
        for (; e < end; ++e) {
            const int32_t ahead = runNb[e + LookAhead];
            __builtin_prefetch(prev + ahead);
            __builtin_prefetch(runCommunity + ahead);
            const int32_t v = runNb[e];
            const int32_t c = runCommunity[v];
            const double y = wt[e] * prev[v];
            double& best = slotBest[c];
            best = y > best ? y : best;
            entryCommunity[e - first] = c;
        }
        const int32_t own = community[i];
        met[own] = i;
        int32_t count = 0;
        for (int32_t k = int32_t(end - first) - 1; k >= 0; --k) {
            const int32_t c = entryCommunity[k];
            opened[count] = c;
            count += met[c] != i;
            met[c] = i;
        }
        const double s = strength[i];
        double sum = 0.0;
        while (count > 0) {
            const int32_t c = opened[--count];
            sum = slotBest[c] / s + sum;
            slotBest[c] = 0.0;
        }
        slotBest[own] = 0.0;
        if (std::isinf(s))
            sum = 0.0;  // every per-arc quotient is 0 (or NaN, which never wins)
        const int32_t r = rank[i];
        next[r] = sum;
        raiseMaximum(communityMax, runCommunity[r], sum);
    }
}

// Normalisation of next in place and the largest change against prev.
enum class Normalisation { Simple, CommunitySize, ComponentSize };

template <Normalisation mode>
double normalise(int32_t n, const int32_t* community, const double* communityMax,
                 const int32_t* communitySize, const int32_t* componentSize, const double* prev,
                 double* next)
{
    const double nodes = double(n);
    double residual = 0.0;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t c = community[i];
        const double m = communityMax[c];
        double v = next[i];
        if (m == 0.0)
            v = 0.0;  // raw is 0 too: 0 / 0 would give NaN
        else if constexpr (mode == Normalisation::Simple)
            v = v / m;
        else if constexpr (mode == Normalisation::CommunitySize)
            v = (double(communitySize[c]) * v) / (m * nodes);
        else
            v = (double(communitySize[c]) * v) / (double(componentSize[i]) * m);
        next[i] = v;
        const double change = std::fabs(v - prev[i]);
        if (change > residual)
            residual = change;
    }
    return residual;
}

}  // namespace

// computeLeadership: the leadership value of every node under one best-contact
// rule (0 HeaviestWeight, 1 HighestRanking, 2 HighestWeightedRanking; any
// other value lets no arc count, so every raw score is 0) and one
// normalisation. result: N doubles, overwritten. community: N indices in
// 0..communityCount-1. Logs one line before and one after the iterations.
// Sets *liveness (when given) to 10 after every iteration: the host sees
// that the run is alive, and can end a stopped run there.
// Cost: O(entries) to compile the plan, O(N + C + entries) per iteration.
void AdjacencyGraph::computeLeadership(double* result, const int32_t* community,
                                       int32_t communityCount, double minDelta,
                                       int32_t maxNIteration, bool normalizationOnCommunitySize,
                                       int32_t bestContact, int* liveness) const
{
    MainUI::addLog(4, QStringLiteral("Computing Leadership with options: Best Contact=%1, "
                                     "normalizationOnCommunitySize=%2")
                          .arg(bestContact + 1)
                          .arg(normalizationOnCommunitySize ? 1 : 0));

    const int32_t n = nodeCount;
    const size_t cs = size_t(communityCount > 0 ? communityCount : 0);
    const size_t ns = size_t(n);
    // Values, communities and component sizes are kept in run numbers.
    int32_t* rank = rankByDegree(*this);
    double* values = guardedArray<double>(2 * ns + 1, alloc_title::Leadership);
    double* communityMax = guardedArray<double>(cs, alloc_title::Leadership);
    for (size_t r = 0; r < ns; ++r)
        values[r] = 1.0;
    int32_t* runCommunity = guardedArray<int32_t>(ns + 1, alloc_title::Leadership);
    for (int32_t i = 0; i < n; ++i)
        runCommunity[rank[i]] = community[i];

    int32_t* communitySize = nullptr;
    int32_t* runComponentSize = nullptr;
    if (normalizationOnCommunitySize) {
        communitySize = guardedArray<int32_t>(cs, alloc_title::Leadership);
        std::memset(communitySize, 0, sizeof(int32_t) * cs);
        for (int32_t i = 0; i < n; ++i)
            communitySize[community[i]] += 1;
        if (componentSize) {
            runComponentSize = guardedArray<int32_t>(ns + 1, alloc_title::Leadership);
            for (int32_t i = 0; i < n; ++i)
                runComponentSize[rank[i]] = componentSize[i];
        }
    }

    const bool knownRule = bestContact >= HeaviestWeight && bestContact <= HighestWeightedRanking;
    const bool weighted = bestContact == HighestWeightedRanking;
    int32_t* plan = nullptr;
    int32_t* runNeighbours = nullptr;
    int32_t* met = nullptr;
    int32_t* opened = nullptr;
    int32_t* entryCommunity = nullptr;
    double* strength = nullptr;
    double* slotBest = nullptr;
    RunAndCommunity* node = nullptr;
    if (maxNIteration > 0 && knownRule && !weighted) {
        node = guardedArray<RunAndCommunity>(ns + 1, alloc_title::Leadership);
        for (int32_t i = 0; i < n; ++i)
            node[i] = {rank[i], community[i]};
    }
    if (maxNIteration > 0 && weighted) {
        runNeighbours = renumberNeighbours(*this, rank);
        met = guardedArray<int32_t>(cs, alloc_title::Leadership);
        opened = guardedArray<int32_t>(size_t(maxDegree) + 1, alloc_title::Leadership);
        entryCommunity = guardedArray<int32_t>(size_t(maxDegree) + 1, alloc_title::Leadership);
        strength = guardedArray<double>(ns, alloc_title::Leadership);
        for (int32_t i = 0; i < n; ++i)
            strength[i] = this->strength(i);
        slotBest = guardedArray<double>(cs, alloc_title::Leadership);
        std::memset(slotBest, 0, sizeof(double) * cs);
    } else if (node) {
        plan = compilePlan(*this, node, communityCount, bestContact);
    }
    std::free(node);

    // values holds the previous values of the first iteration.
    double* prev = values + ns;
    double* next = values;
    double residual = 1e300;
    int32_t iterations = 0;
    if (maxNIteration > 0) {
        while (residual > minDelta) {
            double* t = prev;
            prev = next;
            next = t;
            std::memset(communityMax, 0, sizeof(double) * cs);
            switch (knownRule ? bestContact : -1) {
            case HeaviestWeight:
                rawScoresHeaviestWeight(n, plan, community, rank, prev, next, communityMax);
                break;
            case HighestRanking:
                rawScoresHighestRanking(n, plan, community, rank, prev, next, communityMax);
                break;
            case HighestWeightedRanking:
                rawScoresHighestWeightedRanking(*this, runNeighbours, community, rank, strength,
                                                runCommunity, prev, next, communityMax, slotBest,
                                                communityCount, met, entryCommunity, opened);
                break;
            default:
                std::memset(next, 0, sizeof(double) * ns);
                break;
            }
            if (!normalizationOnCommunitySize)
                residual = normalise<Normalisation::Simple>(n, runCommunity, communityMax, nullptr,
                                                            nullptr, prev, next);
            else if (!runComponentSize)
                residual = normalise<Normalisation::CommunitySize>(
                    n, runCommunity, communityMax, communitySize, nullptr, prev, next);
            else
                residual = normalise<Normalisation::ComponentSize>(
                    n, runCommunity, communityMax, communitySize, runComponentSize, prev, next);
            if (liveness)
                *liveness = 10;
            if (++iterations >= maxNIteration)
                break;
        }
    }

    char residualText[32];
    std::snprintf(residualText, sizeof residualText, "%g", residual);
    MainUI::addLog(4, QStringLiteral("  ..finished computation after %1 iterations, max residual "
                                     "error=%2.")
                          .arg(iterations)
                          .arg(QString::fromLatin1(residualText)));

    // The last values are in next (the initial ones when no iteration ran).
    for (int32_t i = 0; i < n; ++i)
        result[i] = next[rank[i]];
    std::free(rank);
    std::free(values);
    std::free(runCommunity);
    std::free(communityMax);
    std::free(communitySize);
    std::free(runComponentSize);
    std::free(strength);
    std::free(plan);
    std::free(runNeighbours);
    std::free(met);
    std::free(opened);
    std::free(entryCommunity);
    std::free(slotBest);
}
