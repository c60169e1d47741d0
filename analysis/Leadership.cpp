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
// The contributions are added from the community met last to the one met
// first in a walk of i's list from its last arc to its first. Raw scores
// are then normalised per community by the community's largest raw score M:
// simple, raw / M (the best node of every community gets 1); or by
// community size, (size(c) * raw) / (M * N), with the node's component size
// in place of N when the graph holds component sizes. The iteration stops
// when the largest change of a value is no more than minDelta, or after
// maxNIteration iterations. A community whose M is 0 gives its members 0.0
// (the plain quotient would be 0 / 0).
//
// Requirements on the input: every weight > 0, every arc in both end nodes'
// lists with the same weight, community indices in 0..C-1.
//
// Layout. The values are kept in the layout's own numbering of the nodes,
// by descending degree (run numbers): most arc ends of a skewed graph lead
// to the few nodes of highest degree, which this numbering puts together at
// the front of the value array, where they stay in the cache. Which
// neighbours compete for which community slot of a node is fixed by the
// graph and the partition, so the layout regroups every node's lists once,
// in place (neighbour and weight move together), into the node's plan:
//   contacts: the slots from the last opened to the first; each slot's
//             entries in list order, but that its HeaviestWeight winner
//             (the first strictly heaviest arc of the backward walk) is
//             moved to its last place, which is marked by holding ~v in
//             place of v; in a list in the loader's order the winner
//             stands last already, and every slot is in that order;
//   then the own-community entries, which the iteration skips (contacts_
//             counts the entries before them).
// Slots open in the order of first meeting in a walk of the node's list
// from its last arc to its first, own-community arcs skipped; every rule
// adds the slot bests from the last opened slot to the first, so the plan's
// order is the order of the sum. When the layout ends, every entry gets its
// node number back and every list its order: a list that was in the arc
// loader's order, by (weight, neighbour), which is total, is sorted back
// into it; the layout saves a copy of the lists of a graph that is not in
// that order and copies it back. Either way the graph ends exactly as it
// was. One layout serves every variant of a run; when the graph is
// released after it, the lists are left as they are.
//
// Iteration. The nodes are visited in node order (the lists are read
// forwards), and each raw score is written at the node's run number.
//   HeaviestWeight: per slot, the value of its last (marked) entry;
//   HighestRanking: per slot, the largest value of its entries;
//   HighestWeightedRanking: per slot, the largest w * value(v), divided by
//     the node's strength once the slot is done: correctly rounded division
//     by a positive finite number is monotone, so the largest quotient is
//     the quotient of the largest product, bit for bit. (A node of infinite
//     strength gets 0 from every arc, as the per-arc quotient gives.)
// A slot's largest value does not depend on the order in which its contacts
// are met (a NaN product never wins). Community maxima are taken as the raw
// scores are written; the normalisation and the residual are one more pass
// over the run numbers. Neither a maximum nor the largest change depends on
// the order in which the nodes are visited, and every sum keeps its order,
// so neither the numbering nor the regrouping changes a bit. The values of
// the entries LookAhead ahead are prefetched. The first iteration, from
// 1.0 everywhere, gathers nothing: under HeaviestWeight and HighestRanking
// every slot brings 1.0, and the raw score is the node's slot count (a sum
// of 1.0s, exact at any order); under HighestWeightedRanking a slot's best
// product is its heaviest weight (w * 1.0 is w).
//
// Why. Per contact the iteration reads one neighbour word (and for
// HighestWeightedRanking its weight) in sequence and gathers one value
// (HeaviestWeight one per slot); it allocates nothing per iteration, and
// the plan costs no memory per arc: it lives in the lists that the graph
// holds anyway. Results are those of the direct marker-and-slot walk to
// the last bit (tests hold that walk as their oracle).
//
// Cost: preparing O(N + C + maxDegree + entries), ending O(entries log
// maxDegree) for the sort (O(entries) for a copied graph); per iteration
// O(N + C + entries). Memory per node: 4 bytes each of run number, contact
// count and community in run numbers, 8 of strength (summed by the
// regrouping from each list as it was), 8 of one value array (the
// caller's result array is the other), 4 more of component size when the
// graph holds them; while preparing, 8 of run number and community in node
// numbers, released before the value array is made. Per community a double
// of maximum and an int of size (and while preparing three ints and a
// double of the slot being filled); while preparing or ending a few arrays
// of maxDegree + 1 entries; a graph not in the loader's order whose lists
// are to be given back, 12 bytes per entry of its saved copy. All through
// the allocation stop titled "Leadership".
#include "analysis/Leadership.h"

#include "graph/AdjacencyGraph.h"
#include "graph/AllocationStop.h"
#include "host/MainUI.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace {

// Entries ahead of the one being worked on whose values are prefetched. A
// gather that misses every cache waits for memory long enough that a few
// dozen entries ahead are not enough: at 97.6M arcs an iteration took 0.55 s
// with 32, 0.37 s with 128 and 0.35 s with 256 (no better with 512 or 1024).
constexpr int64_t LookAhead = 256;

// The run number in a plan word: ~word for a slot's last entry, without a
// branch.
inline int32_t runOf(int32_t word)
{
    return word ^ (word >> 31);
}

// The run numbering: by descending degree, ties by ascending node number.
// rank[i] is the run number of node i (N + 1 ints). O(N + maxDegree) by
// counting.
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
    for (int32_t i = 0; i < n; ++i)
        rank[i] = start[g.maxDegree - g.degree(i)]++;
    std::free(start);
    return rank;
}

// Whether every list is ascending by (weight, neighbour), the arc loader's
// order. O(entries).
bool inLoaderOrder(const AdjacencyGraph& g)
{
    for (int32_t i = 0; i < g.nodeCount; ++i) {
        const int32_t* nb = g.neighbours(i);
        const double* wt = g.weights(i);
        for (int32_t k = 1; k < g.degree(i); ++k)
            if (!(wt[k - 1] < wt[k] || (wt[k - 1] == wt[k] && nb[k - 1] < nb[k])))
                return false;
    }
    return true;
}

// Run number and community of a node side by side: the regrouping gathers
// both for every list entry, from one line.
struct RunAndCommunity {
    int32_t run;
    int32_t community;
};

// Regroups node i's lists into its plan (see the top comment), neighbours
// in run numbers, and sums its strength; returns the number of contact
// entries. Per community: count 0 and fill -1 between nodes.
struct PlanScratch {
    const RunAndCommunity* node;  // N: run number and community of each node
    double* strength;             // N: each node's strength, written here
    // C entries each:
    int32_t* count;        // entries of the node's list in the community
    int32_t* fill;         // plan position of the slot's next entry, from its back; -1 not met
    int32_t* winnerPlace;  // plan position of the slot's winner so far
    double* winnerWeight;  // its weight (0 when the slot opens: every w > 0 beats it)
    // maxDegree + 1 entries each:
    int32_t* entryRun;        // run number of each list entry's neighbour
    int32_t* entryCommunity;  // community of each list entry's neighbour
    int32_t* slotCommunity;   // of each slot, in the order of opening
    int32_t* slotLast;        // plan position of each slot's last entry
    int32_t* listNeighbours;
    double* listWeights;
};

int32_t regroup(AdjacencyGraph& g, int32_t i, const PlanScratch& s)
{
    int32_t* nb = g.neighbourStart[i];
    double* wt = g.weightStart[i];
    const int32_t d = g.degree(i);
    const int32_t own = s.node[i].community;
    // Run number and community of every neighbour, gathered forwards, and
    // the entries per community. The prefetches reach into the lists of the
    // nodes that follow, which still hold node numbers: most lists are
    // shorter than the distance.
    const int32_t* words = g.neighbourStart[0];
    const int64_t first = g.firstEntry(i);
    const int64_t lastEntry = g.entryCount - 1;
    bool distinct = true;
    bool ascending = true;  // by weight: then each slot's winner is its last entry
    double before = -HUGE_VAL;
    const double* weights = g.weightStart[0];
    for (int32_t k = 0; k < d; ++k) {
        __builtin_prefetch(s.node + words[std::min(first + k + LookAhead, lastEntry)]);
        __builtin_prefetch(weights + std::min(first + k + LookAhead, lastEntry));
        const RunAndCommunity x = s.node[nb[k]];
        s.entryRun[k] = x.run;
        s.entryCommunity[k] = x.community;
        distinct &= s.count[x.community]++ == 0;
        ascending &= before <= wt[k];
        before = wt[k];
    }
    double strength = 0.0;  // from the last entry to the first, as AdjacencyGraph::strength
    if (distinct && s.count[own] == 0) {
        // Every entry opens a slot of its own, the last entry the first
        // slot: the plan is the list as it stands, every entry marked.
        for (int32_t k = d - 1; k >= 0; --k)
            strength += wt[k];
        for (int32_t k = 0; k < d; ++k) {
            s.count[s.entryCommunity[k]] = 0;
            nb[k] = ~s.entryRun[k];
        }
        s.strength[i] = strength;
        return d;
    }
    // The backward walk opens the slots; the slot opened first takes the
    // last places of the contacts, the own-community entries the places
    // after them. Each slot and the own entries fill from their backs, so
    // that their entries keep the list's order.
    const int32_t contacts = d - s.count[own];
    int32_t opened = 0;
    auto walk = [&](auto ascendingList) {
        int32_t slotsEnd = contacts;
        int32_t ownFill = d - 1;
        for (int32_t k = d - 1; k >= 0; --k) {
            const double w = wt[k];
            strength += w;
            const int32_t c = s.entryCommunity[k];
            int32_t p;
            int32_t word = s.entryRun[k];
            if (c == own) {
                p = ownFill--;
            } else {
                p = s.fill[c];
                if (p < 0) {
                    p = slotsEnd - 1;
                    slotsEnd -= s.count[c];
                    s.slotCommunity[opened] = c;
                    s.slotLast[opened] = p;
                    ++opened;
                    if constexpr (decltype(ascendingList)::value)
                        word = ~word;  // the slot's heaviest entry, the latest of equals: marked in place
                    else
                        s.winnerWeight[c] = 0.0;
                }
                s.fill[c] = p - 1;
                if constexpr (!decltype(ascendingList)::value) {
                    if (w > s.winnerWeight[c]) {
                        s.winnerWeight[c] = w;
                        s.winnerPlace[c] = p;
                    }
                }
            }
            s.listNeighbours[p] = word;
            s.listWeights[p] = w;
        }
    };
    if (ascending)
        walk(std::true_type{});
    else
        walk(std::false_type{});
    s.strength[i] = strength;
    s.count[own] = 0;
    for (int32_t m = 0; m < opened; ++m) {
        const int32_t c = s.slotCommunity[m];
        s.count[c] = 0;
        s.fill[c] = -1;
        if (!ascending) {
            // The winner moves to its slot's last place and is marked.
            const int32_t last = s.slotLast[m];
            const int32_t w = s.winnerPlace[c];
            std::swap(s.listNeighbours[w], s.listNeighbours[last]);
            std::swap(s.listWeights[w], s.listWeights[last]);
            s.listNeighbours[last] = ~s.listNeighbours[last];
        }
    }
    std::memcpy(nb, s.listNeighbours, sizeof(int32_t) * size_t(d));
    std::memcpy(wt, s.listWeights, sizeof(double) * size_t(d));
    return contacts;
}

// The raw score of one node from its contact entries first..end-1 (plan
// words in words, weights in wt, s its strength). bounded: the prefetch
// distance reaches past the last entry, lastEntry, and is cut there.
template <int32_t rule, bool bounded>
inline double nodeScore(const int32_t* words, const double* wt, int64_t first, int64_t end, int64_t lastEntry,
                        double s, const double* prev)
{
    auto ahead = [&](int64_t e) { return words[bounded ? std::min(e + LookAhead, lastEntry) : e + LookAhead]; };
    double sum = 0.0;
    if constexpr (rule == HeaviestWeight) {
        for (int64_t e = first; e < end; ++e) {
            // Only a slot's last entry is gathered: the others prefetch
            // prev[0], which stays in the cache.
            const int32_t next = ahead(e);
            __builtin_prefetch(prev + (~next & (next >> 31)));
            // Without a branch: an unmarked entry reads prev[0] and adds
            // 0.0, which leaves the sum as it is (no sum is -0.0).
            const int32_t word = words[e];
            const double x = prev[~word & (word >> 31)];
            sum = (word < 0 ? x : 0.0) + sum;
        }
    } else if constexpr (rule == HighestRanking) {
        double best = 0.0;
        for (int64_t e = first; e < end; ++e) {
            __builtin_prefetch(prev + runOf(ahead(e)));
            const int32_t word = words[e];
            const double x = prev[runOf(word)];
            best = x > best ? x : best;
            const bool slotEnd = word < 0;
            sum = (slotEnd ? best : 0.0) + sum;
            best = slotEnd ? 0.0 : best;
        }
    } else {
        double best = 0.0;
        for (int64_t e = first; e < end; ++e) {
            __builtin_prefetch(prev + runOf(ahead(e)));
            const int32_t word = words[e];
            const double y = wt[e] * prev[runOf(word)];
            best = y > best ? y : best;
            if (word < 0) {
                sum = best / s + sum;
                best = 0.0;
            }
        }
        if (std::isinf(s))
            sum = 0.0;  // every per-arc quotient is 0 (or NaN, which never wins)
    }
    return sum;
}

// One pass of raw scores: nodes in node order (community in node numbers,
// rank[i] the run number of node i, contacts[i] its contact entries), plan
// words in the lists, values of prev into next, community maxima into
// communityMax (zeroed by the caller).
template <int32_t rule>
void rawScores(const AdjacencyGraph& g, const int32_t* community, const int32_t* rank, const int32_t* contacts,
               const double* strength, const double* prev, double* next, double* communityMax)
{
    const int32_t n = g.nodeCount;
    const int32_t* words = g.neighbours(0);
    const double* wt = g.weights(0);
    const int64_t lastEntry = g.entryCount - 1;
    for (int32_t i = 0; i < n; ++i) {
        const int64_t first = g.firstEntry(i);
        const int64_t end = first + contacts[i];
        const double s = rule == HighestWeightedRanking ? strength[i] : 0.0;
        const double sum = end + LookAhead <= lastEntry
                               ? nodeScore<rule, false>(words, wt, first, end, lastEntry, s, prev)
                               : nodeScore<rule, true>(words, wt, first, end, lastEntry, s, prev);
        next[rank[i]] = sum;
        const int32_t own = community[i];
        if (sum > communityMax[own])
            communityMax[own] = sum;
    }
}

// The first iteration, whose previous values are all 1.0: a slot's best
// value is then 1.0 under HeaviestWeight and HighestRanking, so the raw
// score is the node's slot count (a sum of 1.0s, exact); nothing is
// gathered.
void slotCounts(const AdjacencyGraph& g, const int32_t* community, const int32_t* rank, const int32_t* contacts,
                double* next, double* communityMax)
{
    const int32_t n = g.nodeCount;
    const int32_t* words = g.neighbours(0);
    for (int32_t i = 0; i < n; ++i) {
        const int64_t first = g.firstEntry(i);
        const int64_t end = first + contacts[i];
        int32_t opened = 0;
        for (int64_t e = first; e < end; ++e)
            opened += words[e] < 0;
        const double sum = double(opened);
        next[rank[i]] = sum;
        const int32_t own = community[i];
        if (sum > communityMax[own])
            communityMax[own] = sum;
    }
}

// The first iteration of HighestWeightedRanking: w * 1.0 is w, so a slot's
// best product is its heaviest weight; the rest as in rawScores, without a
// gather.
void firstWeightedScores(const AdjacencyGraph& g, const int32_t* community, const int32_t* rank,
                         const int32_t* contacts, const double* strength, double* next, double* communityMax)
{
    const int32_t n = g.nodeCount;
    const int32_t* words = g.neighbours(0);
    const double* wt = g.weights(0);
    for (int32_t i = 0; i < n; ++i) {
        const int64_t first = g.firstEntry(i);
        const int64_t end = first + contacts[i];
        const double s = strength[i];
        double sum = 0.0;
        double best = 0.0;
        for (int64_t e = first; e < end; ++e) {
            const double y = wt[e];
            best = y > best ? y : best;
            if (words[e] < 0) {
                sum = best / s + sum;
                best = 0.0;
            }
        }
        if (std::isinf(s))
            sum = 0.0;  // every per-arc quotient is 0 (or NaN, which never wins)
        next[rank[i]] = sum;
        const int32_t own = community[i];
        if (sum > communityMax[own])
            communityMax[own] = sum;
    }
}

// Normalisation of next in place, in run numbers, and the largest change
// against prev.
enum class Normalisation { Simple, CommunitySize, ComponentSize };

template <Normalisation mode>
double normalise(int32_t n, const int32_t* community, const double* communityMax, const int32_t* communitySize,
                 const int32_t* componentSize, const double* prev, double* next)
{
    const double nodes = double(n);
    double residual = 0.0;
    for (int32_t r = 0; r < n; ++r) {
        const int32_t c = community[r];
        const double m = communityMax[c];
        double v = next[r];
        if (m == 0.0)
            v = 0.0;  // raw is 0 too: 0 / 0 would give NaN
        else if constexpr (mode == Normalisation::Simple)
            v = v / m;
        else if constexpr (mode == Normalisation::CommunitySize)
            v = (double(communitySize[c]) * v) / (m * nodes);
        else
            v = (double(communitySize[c]) * v) / (double(componentSize[r]) * m);
        next[r] = v;
        const double change = std::fabs(v - prev[r]);
        if (change > residual)
            residual = change;
    }
    return residual;
}

}  // namespace

LeadershipLayout::LeadershipLayout(AdjacencyGraph& graph, const int32_t* community, int32_t communityCount,
                                   End end)
    : graph_(graph), community_(community), communityCount_(communityCount > 0 ? communityCount : 0), end_(end)
{
}

LeadershipLayout::~LeadershipLayout()
{
    std::free(values_);
    std::free(runCommunity_);
    std::free(runComponentSize_);
    std::free(communitySize_);
    std::free(strength_);
    std::free(communityMax_);
    std::free(contacts_);
    if (prepared_ && end_ == End::ListsRestored)
        restore();
    std::free(rank_);
}

// The numbering, the communities (and component sizes) in run numbers, and
// every node's lists regrouped into its plan.
void LeadershipLayout::prepare()
{
    AdjacencyGraph& g = graph_;
    const int32_t n = g.nodeCount;
    const size_t cs = size_t(std::max(communityCount_, 0));  // the constructor made it 0 or more
    const size_t longest = size_t(g.maxDegree) + 1;
    rank_ = rankByDegree(g);
    if (end_ == End::ListsRestored && !inLoaderOrder(g)) {
        const size_t entries = size_t(g.entryCount);
        savedNeighbours_ = guardedArray<int32_t>(entries + 1, alloc_title::Leadership);
        savedWeights_ = guardedArray<double>(entries + 1, alloc_title::Leadership);
        std::memcpy(savedNeighbours_, g.neighbours(0), sizeof(int32_t) * entries);
        std::memcpy(savedWeights_, g.weights(0), sizeof(double) * entries);
    }
    runCommunity_ = guardedArray<int32_t>(size_t(n) + 1, alloc_title::Leadership);
    for (int32_t i = 0; i < n; ++i)
        runCommunity_[rank_[i]] = community_[i];
    if (g.componentSize) {
        runComponentSize_ = guardedArray<int32_t>(size_t(n) + 1, alloc_title::Leadership);
        for (int32_t i = 0; i < n; ++i)
            runComponentSize_[rank_[i]] = g.componentSize[i];
    }
    communityMax_ = guardedArray<double>(cs, alloc_title::Leadership);
    // Summed by the regrouping, from each list's last entry to its first.
    strength_ = guardedArray<double>(size_t(n) + 1, alloc_title::Leadership);

    contacts_ = guardedArray<int32_t>(size_t(n) + 1, alloc_title::Leadership);
    RunAndCommunity* node = guardedArray<RunAndCommunity>(size_t(n) + 1, alloc_title::Leadership);
    for (int32_t i = 0; i < n; ++i)
        node[i] = {rank_[i], community_[i]};
    PlanScratch s;
    s.node = node;
    s.strength = strength_;
    s.count = guardedArray<int32_t>(cs, alloc_title::Leadership);
    std::memset(s.count, 0, sizeof(int32_t) * cs);
    s.fill = guardedArray<int32_t>(cs, alloc_title::Leadership);
    std::memset(s.fill, 0xff, sizeof(int32_t) * cs);  // -1 in every entry
    s.winnerPlace = guardedArray<int32_t>(cs, alloc_title::Leadership);
    s.winnerWeight = guardedArray<double>(cs, alloc_title::Leadership);
    s.entryRun = guardedArray<int32_t>(longest, alloc_title::Leadership);
    s.entryCommunity = guardedArray<int32_t>(longest, alloc_title::Leadership);
    s.slotCommunity = guardedArray<int32_t>(longest, alloc_title::Leadership);
    s.slotLast = guardedArray<int32_t>(longest, alloc_title::Leadership);
    s.listNeighbours = guardedArray<int32_t>(longest, alloc_title::Leadership);
    s.listWeights = guardedArray<double>(longest, alloc_title::Leadership);
    for (int32_t i = 0; i < n; ++i)
        contacts_[i] = regroup(g, i, s);
    std::free(s.count);
    std::free(s.fill);
    std::free(s.winnerPlace);
    std::free(s.winnerWeight);
    std::free(s.entryRun);
    std::free(s.entryCommunity);
    std::free(s.slotCommunity);
    std::free(s.slotLast);
    std::free(s.listNeighbours);
    std::free(s.listWeights);
    std::free(node);
    values_ = static_cast<double*>(guardedLargeMalloc(sizeof(double) * size_t(n), alloc_title::Leadership));
    prepared_ = true;
}

// Node numbers back into the lists (node[r] is the node of run number r),
// then every list's order: the saved copy, or the sort by (weight,
// neighbour).
void LeadershipLayout::restore()
{
    AdjacencyGraph& g = graph_;
    const int32_t n = g.nodeCount;
    if (savedNeighbours_) {
        const size_t entries = size_t(g.entryCount);
        std::memcpy(g.neighbourStart[0], savedNeighbours_, sizeof(int32_t) * entries);
        std::memcpy(g.weightStart[0], savedWeights_, sizeof(double) * entries);
        std::free(savedNeighbours_);
        std::free(savedWeights_);
        savedNeighbours_ = nullptr;
        savedWeights_ = nullptr;
        return;
    }
    int32_t* node = guardedArray<int32_t>(size_t(n) + 1, alloc_title::Leadership);
    for (int32_t i = 0; i < n; ++i)
        node[rank_[i]] = i;
    struct Entry {
        double weight;
        int32_t neighbour;
    };
    Entry* list = guardedArray<Entry>(size_t(g.maxDegree) + 1, alloc_title::Leadership);
    for (int32_t i = 0; i < n; ++i) {
        int32_t* nb = g.neighbourStart[i];
        double* wt = g.weightStart[i];
        const int32_t d = g.degree(i);
        for (int32_t k = 0; k < d; ++k)
            list[k] = {wt[k], node[runOf(nb[k])]};
        // Most lists of a sparse graph meet every community once: their
        // plan is in the list's order already.
        auto before = [](const Entry& a, const Entry& b) {
            return a.weight < b.weight || (a.weight == b.weight && a.neighbour < b.neighbour);
        };
        if (!std::is_sorted(list, list + d, before))
            std::sort(list, list + d, before);
        for (int32_t k = 0; k < d; ++k) {
            nb[k] = list[k].neighbour;
            wt[k] = list[k].weight;
        }
    }
    std::free(list);
    std::free(node);
}

LeadershipLayout::Outcome LeadershipLayout::rank(double* result, double minDelta, int32_t maxNIteration,
                                                 bool normalizationOnCommunitySize, int32_t bestContact,
                                                 int* liveness)
{
    const AdjacencyGraph& g = graph_;
    const int32_t n = g.nodeCount;
    Outcome outcome;
    if (maxNIteration <= 0 || !(outcome.residual > minDelta)) {
        std::fill(result, result + n, 1.0);
        return outcome;
    }
    if (!prepared_)
        prepare();
    const size_t cs = size_t(communityCount_);
    const bool knownRule = bestContact >= HeaviestWeight && bestContact <= HighestWeightedRanking;
    if (normalizationOnCommunitySize && !communitySize_) {
        communitySize_ = guardedArray<int32_t>(cs, alloc_title::Leadership);
        std::memset(communitySize_, 0, sizeof(int32_t) * cs);
        for (int32_t i = 0; i < n; ++i)
            communitySize_[community_[i]] += 1;
    }

    // The two value arrays are the layout's and the caller's result array.
    // next starts with the initial values; the first swap makes them the
    // previous ones.
    double* prev = result;
    double* next = values_;
    std::fill(next, next + n, 1.0);
    while (outcome.residual > minDelta) {
        std::swap(prev, next);
        std::memset(communityMax_, 0, sizeof(double) * cs);
        switch (knownRule ? bestContact : -1) {
        case HeaviestWeight:
        case HighestRanking:
            if (outcome.iterations == 0)
                slotCounts(g, community_, rank_, contacts_, next, communityMax_);
            else if (bestContact == HeaviestWeight)
                rawScores<HeaviestWeight>(g, community_, rank_, contacts_, strength_, prev, next, communityMax_);
            else
                rawScores<HighestRanking>(g, community_, rank_, contacts_, strength_, prev, next, communityMax_);
            break;
        case HighestWeightedRanking:
            if (outcome.iterations == 0) {
                firstWeightedScores(g, community_, rank_, contacts_, strength_, next, communityMax_);
                break;
            }
            rawScores<HighestWeightedRanking>(g, community_, rank_, contacts_, strength_, prev, next,
                                              communityMax_);
            break;
        default:
            std::fill(next, next + n, 0.0);
            break;
        }
        if (!normalizationOnCommunitySize)
            outcome.residual = normalise<Normalisation::Simple>(n, runCommunity_, communityMax_, nullptr,
                                                                nullptr, prev, next);
        else if (!runComponentSize_)
            outcome.residual = normalise<Normalisation::CommunitySize>(n, runCommunity_, communityMax_,
                                                                       communitySize_, nullptr, prev, next);
        else
            outcome.residual = normalise<Normalisation::ComponentSize>(
                n, runCommunity_, communityMax_, communitySize_, runComponentSize_, prev, next);
        if (liveness)
            *liveness = 10;
        if (++outcome.iterations >= maxNIteration)
            break;
    }
    // Into node numbers: from the layout's array, where the last values are
    // moved first if they lie in result.
    if (next == result && n > 0)  // an empty result may be a null pointer
        std::memcpy(values_, result, sizeof(double) * size_t(n));
    for (int32_t i = 0; i < n; ++i)
        result[i] = values_[rank_[i]];
    return outcome;
}

void LeadershipLayout::logStart(int32_t bestContact, bool normalizationOnCommunitySize)
{
    MainUI::addLog(4, QStringLiteral("Computing Leadership with options: Best Contact=%1, "
                                     "normalizationOnCommunitySize=%2")
                          .arg(bestContact + 1)
                          .arg(normalizationOnCommunitySize ? 1 : 0));
}

void LeadershipLayout::logEnd(const Outcome& outcome)
{
    char residualText[32];
    std::snprintf(residualText, sizeof residualText, "%g", outcome.residual);
    MainUI::addLog(4, QStringLiteral("  ..finished computation after %1 iterations, max residual "
                                     "error=%2.")
                          .arg(outcome.iterations)
                          .arg(QString::fromLatin1(residualText)));
}

// computeLeadership: one variant on a layout of its own, between its two
// progress lines. The lists hold run numbers during the call and are as
// before when it returns.
void AdjacencyGraph::computeLeadership(double* result, const int32_t* community, int32_t communityCount,
                                       double minDelta, int32_t maxNIteration,
                                       bool normalizationOnCommunitySize, int32_t bestContact, int* liveness)
{
    LeadershipLayout::logStart(bestContact, normalizationOnCommunitySize);
    LeadershipLayout layout(*this, community, communityCount);
    const LeadershipLayout::Outcome outcome =
        layout.rank(result, minDelta, maxNIteration, normalizationOnCommunitySize, bestContact, liveness);
    LeadershipLayout::logEnd(outcome);
}
