#pragma once
// LeadershipLayout: the memory layout that the leadership ranking walks,
// made once for a graph and a partition and shared by every variant that is
// ranked on them (analysis/Leadership.cpp has the definition and the
// algorithm).
//
// While a layout is prepared the graph's lists are the layout's: each
// node's entries (neighbour and weight together) regrouped by community and
// the neighbours in the layout's own numbering of the nodes, by descending
// degree. The destructor gives every entry its node number and every list
// its order back, so the graph is then exactly as before, unless the
// layout was told that the graph is released after it (ListsDiscarded):
// then the lists are left as the layout made them, and the graph may only
// be released. Nothing else may read the graph's lists while the layout
// lives. The layout is prepared by the first rank() that
// runs an iteration.

#include <cstdint>

class AdjacencyGraph;

class LeadershipLayout {
public:
    enum class End { ListsRestored, ListsDiscarded };

    // community: N indices in 0..communityCount-1, read while the layout
    // lives. The graph's componentSize, when it exists, must stay as it is
    // from the first rank() on.
    LeadershipLayout(AdjacencyGraph& graph, const int32_t* community, int32_t communityCount,
                     End end = End::ListsRestored);
    ~LeadershipLayout();
    LeadershipLayout(const LeadershipLayout&) = delete;
    LeadershipLayout& operator=(const LeadershipLayout&) = delete;

    struct Outcome {
        int32_t iterations = 0;
        double residual = 1e300;  // of the last iteration; 1e300 when none ran
    };

    // The leadership value of every node (result: N doubles, overwritten;
    // it serves as one of the two value arrays of the iteration)
    // under one best-contact rule (0 HeaviestWeight, 1 HighestRanking,
    // 2 HighestWeightedRanking; any other value lets no arc count) and one
    // normalisation. Sets *liveness (when given) to 10 after every
    // iteration. Logs nothing. Cost: O(N + C + entries) per iteration; the
    // first call that iterates prepares the layout, O(N + C + maxDegree +
    // entries).
    Outcome rank(double* result, double minDelta, int32_t maxNIteration, bool normalizationOnCommunitySize,
                 int32_t bestContact, int* liveness);

    // The two progress lines of one ranking, at log level 4.
    static void logStart(int32_t bestContact, bool normalizationOnCommunitySize);
    static void logEnd(const Outcome& outcome);

private:
    void prepare();
    void restore();

    AdjacencyGraph& graph_;
    const int32_t* community_;
    int32_t communityCount_;
    End end_;
    bool prepared_ = false;
    int32_t* rank_ = nullptr;              // N + 1: run number of each node
    int32_t* contacts_ = nullptr;          // N: contact entries at the front of each node's lists
    double* values_ = nullptr;             // N: one of the two value arrays, in run numbers
    int32_t* runCommunity_ = nullptr;      // N + 1, in run numbers
    int32_t* runComponentSize_ = nullptr;  // N + 1, in run numbers, when the graph holds them
    int32_t* savedNeighbours_ = nullptr;   // lists not in (weight, neighbour) order: the original
    double* savedWeights_ = nullptr;       //   lists, to be copied back
    int32_t* communitySize_ = nullptr;     // C, once a size-normalised ranking asks
    double* strength_ = nullptr;           // N, in node numbers, summed by the regrouping
    double* communityMax_ = nullptr;       // C
};
