#pragma once
// LeadershipLayout: the memory layout that the leadership ranking walks,
// made once for a graph and a partition and shared by every variant that is
// ranked on them (analysis/Leadership.cpp has the definition and the
// algorithm).
//
// While a layout is prepared the graph's neighbour lists hold run numbers
// (the layout's own numbering of the nodes, by descending degree) in place
// of node numbers; their order and the weights are untouched. The
// destructor gives every entry its node number back, so the graph is then
// exactly as before. Nothing else may read the graph's neighbour lists
// while the layout lives. The layout is prepared by the first rank() that
// runs an iteration.

#include <cstdint>

class AdjacencyGraph;

class LeadershipLayout {
public:
    // community: N indices in 0..communityCount-1, read while the layout
    // lives. The graph's componentSize, when it exists, must stay as it is
    // from the first rank() on.
    LeadershipLayout(AdjacencyGraph& graph, const int32_t* community, int32_t communityCount);
    ~LeadershipLayout();
    LeadershipLayout(const LeadershipLayout&) = delete;
    LeadershipLayout& operator=(const LeadershipLayout&) = delete;

    struct Outcome {
        int32_t iterations = 0;
        double residual = 1e300;  // of the last iteration; 1e300 when none ran
    };

    // The leadership value of every node (result: N doubles, overwritten)
    // under one best-contact rule (0 HeaviestWeight, 1 HighestRanking,
    // 2 HighestWeightedRanking; any other value lets no arc count) and one
    // normalisation. Sets *liveness (when given) to 10 after every
    // iteration. Logs nothing. Cost: O(N + C + entries) per iteration; the
    // first call that iterates prepares the layout, O(N + maxDegree +
    // entries), and the first with HighestWeightedRanking sums the
    // strengths, O(entries).
    Outcome rank(double* result, double minDelta, int32_t maxNIteration, bool normalizationOnCommunitySize,
                 int32_t bestContact, int* liveness);

    // The two progress lines of one ranking, at log level 4.
    static void logStart(int32_t bestContact, bool normalizationOnCommunitySize);
    static void logEnd(const Outcome& outcome);

private:
    void prepare();

    AdjacencyGraph& graph_;
    const int32_t* community_;
    int32_t communityCount_;
    bool prepared_ = false;
    int32_t* rank_ = nullptr;           // N + 1: run number of each node
    struct RunNode* values_ = nullptr;  // 2 N: the two value arrays, in run numbers
    int32_t* communitySize_ = nullptr;  // C, once a size-normalised ranking asks
    double* strength_ = nullptr;        // N, in node numbers, once HighestWeightedRanking asks
    double* communityMax_ = nullptr;    // C
    double* slotBest_ = nullptr;        // C, 0.0 between nodes
    double* slotWeight_ = nullptr;      // C, 0.0 between nodes
    int32_t* met_ = nullptr;            // C
    int32_t* notes_ = nullptr;          // maxDegree + 1
    int32_t* opened_ = nullptr;         // maxDegree + 1
};
