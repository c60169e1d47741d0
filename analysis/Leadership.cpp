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
// the front of the value array, where they stay in the cache. Each node's
// value shares a 16-byte record with its community (and its component
// size), so that the gather of a neighbour's value and community is one
// cache line. The graph's neighbour lists are rewritten in place into run
// numbers for the layout's lifetime and given their node numbers back at
// its end (the numbering is a bijection, so the graph ends exactly as it
// was); their order and the weights are never touched. One layout serves
// every variant of a run: the numbering, the records and the strengths are
// made once.
//
// Iteration. The nodes are visited in node order, so the graph's lists are
// read forwards, and each raw score is written at the node's run number.
// A forward walk of node i's lists raises, per entry, the slot of the
// neighbour's community in per-community scratch (C entries, all 0.0
// between nodes; the own community's is raised too and only reset) and
// notes the community; a backward walk of those notes then lists the
// communities in the order of first meeting from the back (met[c] is the
// last node that met c; the own community is marked met first), and the
// slot bests are added (HighestWeightedRanking: divided by the strength and
// added) from the last opened slot to the first, every slot reset on the
// way. The forward walk gives the results of the backward one:
//   HeaviestWeight: the backward walk keeps the first strictly heaviest
//     arc, which is the last heaviest of the forward walk, so the forward
//     walk replaces the slot's best on w >= its best weight (w > 0 always
//     beats the initial 0);
//   HighestRanking and HighestWeightedRanking: the largest value (product)
//     of a slot does not depend on the order its contacts are met in (a NaN
//     product never wins).
// HighestWeightedRanking compares w * value(v) before dividing by the
// node's strength and divides the slot's best product once: correctly
// rounded division by a positive finite number is monotone, so the largest
// quotient is the quotient of the largest product, bit for bit. (A node of
// infinite strength gets 0 from every arc, as the per-arc quotient gives.)
// Community maxima are taken as the raw scores are written; the
// normalisation and the residual are one more pass over the run numbers.
// Neither a maximum nor the largest change depends on the order in which
// the nodes are visited, and every sum keeps its order, so the numbering
// changes no bit. The records of the entries LookAhead ahead are
// prefetched.
//
// Why. Per arc entry the iteration reads the neighbour (and for two rules
// the weight) in sequence and gathers one record; it allocates nothing per
// iteration, and the layout adds no memory per arc: the lists that the
// graph holds anyway are the plan. Results are those of the direct
// marker-and-slot walk to the last bit (tests hold that walk as their
// oracle).
//
// Memory: per node 4 bytes of run number and 32 bytes of the two record
// arrays, HighestWeightedRanking 8 bytes of strength more; per community
// 3 doubles and 2 ints; 2 (maxDegree + 1) ints of scratch. All through the
// allocation stop titled "Leadership".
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

// A node's value with what the iteration reads of the node beside it: one
// record per run number, 16 bytes, so that a gather reads one line.
struct RunNode {
    double value;
    int32_t community;
    int32_t componentSize;  // 0 unless the graph holds component sizes
};

namespace {

// Entries ahead of the one being worked on whose records are prefetched.
constexpr int64_t LookAhead = 32;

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

// Every neighbour entry of g replaced by map[entry], in place.
void mapNeighbours(AdjacencyGraph& g, const int32_t* map)
{
    const int64_t entries = g.entryCount;
    int32_t* nb = g.neighbourStart[0];
    for (int64_t e = 0; e < entries; ++e) {
        if (e + LookAhead < entries)
            __builtin_prefetch(map + nb[e + LookAhead]);
        nb[e] = map[nb[e]];
    }
}

// The per-community scratch of the raw scores.
struct Scratch {
    double* communityMax;  // zeroed by the caller
    double* slotBest;      // 0.0 between nodes
    double* slotWeight;    // HeaviestWeight: 0.0 between nodes
    int32_t* met;          // reset here
    int32_t* notes;        // maxDegree + 1
    int32_t* opened;       // maxDegree + 1
    int32_t communityCount;
};

// One pass of raw scores: nodes in node order (community in node numbers,
// rank[i] the run number of node i), lists in run numbers, values of prev
// into next, community maxima into s.communityMax.
template <int32_t rule>
void rawScores(const AdjacencyGraph& g, const int32_t* community, const int32_t* rank,
               const double* strength, const RunNode* prev, RunNode* next, const Scratch& s)
{
    const int32_t n = g.nodeCount;
    const int32_t* nb = g.neighbours(0);
    const double* wt = g.weights(0);
    const int64_t lastEntry = g.entryCount - 1;
    double* slotBest = s.slotBest;
    double* slotWeight = s.slotWeight;
    int32_t* met = s.met;
    int32_t* notes = s.notes;
    int32_t* opened = s.opened;
    std::fill(met, met + s.communityCount, -1);
    int64_t e = 0;
    for (int32_t i = 0; i < n; ++i) {
        const int64_t first = e;
        const int64_t end = g.firstEntry(i + 1);
        for (; e < end; ++e) {
            __builtin_prefetch(prev + nb[std::min(e + LookAhead, lastEntry)]);
            const RunNode x = prev[nb[e]];
            const int32_t c = x.community;
            if constexpr (rule == HeaviestWeight) {
                const double w = wt[e];
                const bool later = w >= slotWeight[c];
                slotWeight[c] = later ? w : slotWeight[c];
                slotBest[c] = later ? x.value : slotBest[c];
            } else if constexpr (rule == HighestRanking) {
                slotBest[c] = x.value > slotBest[c] ? x.value : slotBest[c];
            } else {
                const double y = wt[e] * x.value;
                slotBest[c] = y > slotBest[c] ? y : slotBest[c];
            }
            notes[e - first] = c;
        }
        const int32_t own = community[i];
        met[own] = i;
        int32_t count = 0;
        for (int32_t k = int32_t(end - first) - 1; k >= 0; --k) {
            const int32_t c = notes[k];
            opened[count] = c;
            count += met[c] != i;
            met[c] = i;
        }
        double sum = 0.0;
        if constexpr (rule == HighestWeightedRanking) {
            const double strengthOfI = strength[i];
            while (count > 0) {
                const int32_t c = opened[--count];
                sum = slotBest[c] / strengthOfI + sum;
                slotBest[c] = 0.0;
            }
            if (std::isinf(strengthOfI))
                sum = 0.0;  // every per-arc quotient is 0 (or NaN, which never wins)
        } else {
            while (count > 0) {
                const int32_t c = opened[--count];
                sum = slotBest[c] + sum;
                slotBest[c] = 0.0;
                if constexpr (rule == HeaviestWeight)
                    slotWeight[c] = 0.0;
            }
        }
        slotBest[own] = 0.0;
        if constexpr (rule == HeaviestWeight)
            slotWeight[own] = 0.0;
        next[rank[i]].value = sum;
        if (sum > s.communityMax[own])
            s.communityMax[own] = sum;
    }
}

// Normalisation of next in place, in run numbers, and the largest change
// against prev.
enum class Normalisation { Simple, CommunitySize, ComponentSize };

template <Normalisation mode>
double normalise(int32_t n, const double* communityMax, const int32_t* communitySize, const RunNode* prev,
                 RunNode* next)
{
    const double nodes = double(n);
    double residual = 0.0;
    for (int32_t r = 0; r < n; ++r) {
        const int32_t c = next[r].community;
        const double m = communityMax[c];
        double v = next[r].value;
        if (m == 0.0)
            v = 0.0;  // raw is 0 too: 0 / 0 would give NaN
        else if constexpr (mode == Normalisation::Simple)
            v = v / m;
        else if constexpr (mode == Normalisation::CommunitySize)
            v = (double(communitySize[c]) * v) / (m * nodes);
        else
            v = (double(communitySize[c]) * v) / (double(next[r].componentSize) * m);
        next[r].value = v;
        const double change = std::fabs(v - prev[r].value);
        if (change > residual)
            residual = change;
    }
    return residual;
}

}  // namespace

LeadershipLayout::LeadershipLayout(AdjacencyGraph& graph, const int32_t* community, int32_t communityCount)
    : graph_(graph), community_(community), communityCount_(communityCount > 0 ? communityCount : 0)
{
}

// Gives the lists their node numbers back: node[r] is the node of run
// number r, made in the records' place after they are released.
LeadershipLayout::~LeadershipLayout()
{
    std::free(values_);
    std::free(communitySize_);
    std::free(strength_);
    std::free(communityMax_);
    std::free(slotBest_);
    std::free(slotWeight_);
    std::free(met_);
    std::free(notes_);
    std::free(opened_);
    if (prepared_) {
        const int32_t n = graph_.nodeCount;
        int32_t* node = guardedArray<int32_t>(size_t(n) + 1, alloc_title::Leadership);
        for (int32_t i = 0; i < n; ++i)
            node[rank_[i]] = i;
        std::free(rank_);
        rank_ = nullptr;
        mapNeighbours(graph_, node);
        std::free(node);
    }
    std::free(rank_);
}

// The numbering, the records (community and component size of every run
// number in both arrays), the scratch, and the lists in run numbers.
void LeadershipLayout::prepare()
{
    const AdjacencyGraph& g = graph_;
    const int32_t n = g.nodeCount;
    const size_t cs = size_t(communityCount_);
    const size_t longest = size_t(g.maxDegree) + 1;
    rank_ = rankByDegree(g);
    values_ = static_cast<RunNode*>(guardedLargeMalloc(sizeof(RunNode) * 2 * size_t(n), alloc_title::Leadership));
    RunNode* second = values_ + n;
    for (int32_t i = 0; i < n; ++i) {
        const RunNode x = {1.0, community_[i], g.componentSize ? g.componentSize[i] : 0};
        values_[rank_[i]] = x;
        second[rank_[i]] = x;
    }
    communityMax_ = guardedArray<double>(cs, alloc_title::Leadership);
    slotBest_ = guardedArray<double>(cs, alloc_title::Leadership);
    slotWeight_ = guardedArray<double>(cs, alloc_title::Leadership);
    std::fill(slotBest_, slotBest_ + cs, 0.0);
    std::fill(slotWeight_, slotWeight_ + cs, 0.0);
    met_ = guardedArray<int32_t>(cs, alloc_title::Leadership);
    notes_ = guardedArray<int32_t>(longest, alloc_title::Leadership);
    opened_ = guardedArray<int32_t>(longest, alloc_title::Leadership);
    mapNeighbours(graph_, rank_);
    prepared_ = true;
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
    if (bestContact == HighestWeightedRanking && !strength_) {
        strength_ = guardedArray<double>(size_t(n), alloc_title::Leadership);
        for (int32_t i = 0; i < n; ++i)
            strength_[i] = g.strength(i);
    }
    const Scratch scratch = {communityMax_, slotBest_, slotWeight_, met_, notes_, opened_, communityCount_};

    // next starts with the initial values; the first swap makes them the
    // previous ones.
    RunNode* prev = values_ + n;
    RunNode* next = values_;
    for (int32_t r = 0; r < n; ++r)
        next[r].value = 1.0;
    while (outcome.residual > minDelta) {
        std::swap(prev, next);
        std::memset(communityMax_, 0, sizeof(double) * cs);
        switch (knownRule ? bestContact : -1) {
        case HeaviestWeight:
            rawScores<HeaviestWeight>(g, community_, rank_, strength_, prev, next, scratch);
            break;
        case HighestRanking:
            rawScores<HighestRanking>(g, community_, rank_, strength_, prev, next, scratch);
            break;
        case HighestWeightedRanking:
            rawScores<HighestWeightedRanking>(g, community_, rank_, strength_, prev, next, scratch);
            break;
        default:
            for (int32_t r = 0; r < n; ++r)
                next[r].value = 0.0;
            break;
        }
        if (!normalizationOnCommunitySize)
            outcome.residual =
                normalise<Normalisation::Simple>(n, communityMax_, nullptr, prev, next);
        else if (!g.componentSize)
            outcome.residual =
                normalise<Normalisation::CommunitySize>(n, communityMax_, communitySize_, prev, next);
        else
            outcome.residual =
                normalise<Normalisation::ComponentSize>(n, communityMax_, communitySize_, prev, next);
        if (liveness)
            *liveness = 10;
        if (++outcome.iterations >= maxNIteration)
            break;
    }
    for (int32_t i = 0; i < n; ++i)
        result[i] = next[rank_[i]].value;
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
