#pragma once
// AdjacencyGraph: the undirected weighted graph every operator computes on.
//
// Nodes are numbered 0..N-1. Each arc u-v of weight w stands once in u's
// lists (neighbour v, weight w) and once in v's. The lists of all nodes lie
// back to back in node order in one block, so a sweep over all arcs walks
// memory forwards and releasing the graph is one free:
//   weights (entryCount doubles) | weightStart (N+1 pointers) |
//   neighbours (entryCount ints) | neighbourStart (N+1 pointers)
// Node i's lists run from neighbourStart[i] (weightStart[i]) up to, not
// including, neighbourStart[i+1] (weightStart[i+1]).
//
// What the arc loader guarantees of a graph it returns: no self-loops, no
// repeated neighbours, every node has degree 1 or more, every weight is > 0
// (possibly infinite, never NaN), and each node's lists are ordered together
// by ascending weight (ties by ascending neighbour number).
//
// The measures are operations of this type; they live in analysis/.

#include <cstdint>

class AllocatorVector;

enum BestContact : int32_t {
    HeaviestWeight = 0,
    HighestRanking = 1,
    HighestWeightedRanking = 2,
};

class AdjacencyGraph {
public:
    // Builds the empty lists from degree counts: element i of the vector
    // (size N) is the degree of node i. One allocation through the
    // allocation stop titled "SNA"; weights start as the all-ones NaN,
    // neighbours as 0. Cost O(N + entries).
    explicit AdjacencyGraph(const AllocatorVector& degrees);
    ~AdjacencyGraph();
    AdjacencyGraph(const AdjacencyGraph&) = delete;
    AdjacencyGraph& operator=(const AdjacencyGraph&) = delete;

    int32_t** neighbourStart = nullptr;
    double** weightStart = nullptr;
    int32_t nodeCount = 0;
    int32_t maxDegree = 0;
    int64_t entryCount = 0;
    int32_t* componentSize = nullptr;  // absent until computeComponentSizes

    int32_t degree(int32_t i) const { return int32_t(neighbourStart[i + 1] - neighbourStart[i]); }
    const int32_t* neighbours(int32_t i) const { return neighbourStart[i]; }
    const double* weights(int32_t i) const { return weightStart[i]; }
    // Position of node i's first entry in the block's entry arrays.
    int64_t firstEntry(int32_t i) const { return neighbourStart[i] - neighbourStart[0]; }
    // Strength of node i: the sum of its weight list in doubles, added from
    // its last entry to its first, starting from 0.0. Every measure that
    // needs a strength takes it from here, so all of them add in this one
    // order and their results agree to the bit. O(degree).
    double strength(int32_t i) const
    {
        const double* w = weightStart[i];
        double s = 0.0;
        for (int32_t k = degree(i) - 1; k >= 0; --k)
            s += w[k];
        return s;
    }

    // Stores (v, w) at entry fill[u] of u's lists and advances fill[u]. No
    // bound check: the degrees given at construction must match the appends.
    void appendArc(int32_t u, int32_t v, double w, int32_t* fill)
    {
        const int32_t k = fill[u]++;
        neighbourStart[u][k] = v;
        weightStart[u][k] = w;
    }

    // Frees the block and componentSize (the destructor does it too).
    void release();
    void releaseComponentSizes();

    // Connected components by union-find with path halving, O(entries).
    // work: N ints of scratch. Optional outputs per node: the strength of its
    // component (twice the total arc weight) and its size; and the size of
    // the largest component (written only when a per-node output is asked).
    // Returns the number of components.
    int32_t countComponents(int32_t* work, double* componentStrength, int32_t* componentSizes,
                            int32_t* largest) const;
    // Creates componentSize (allocation stop titled "Leadership") and fills
    // it; returns the number of components, the largest size in *largest.
    int32_t computeComponentSizes(int32_t* largest);

    // ---- measures (analysis/) ---------------------------------------------

    // Leadership values of every node under one of the six variants.
    // liveness, when given, is the host's liveness counter of the calling
    // operator, set to 10 after every iteration. The neighbour lists hold
    // other numbers during the call (analysis/Leadership.h) and are as
    // before when it returns; no other thread may read the graph meanwhile.
    void computeLeadership(double* result, const int32_t* community, int32_t communityCount,
                           double minDelta, int32_t maxNIteration,
                           bool normalizationOnCommunitySize, int32_t bestContact,
                           int* liveness = nullptr);

    // Triangles through every node (social degree) and the largest social
    // degree among each node's neighbours, both in 64 bits; ncpu threads
    // (below 1 or above the runtime's maximum: the maximum). The lists are
    // reordered in place during the call and left as they were, in their
    // order by (weight, neighbour), when it returns; no other thread may read
    // the graph meanwhile.
    void computeSocialDegrees(int64_t* socialDegree, int64_t* maxNeighbourSocialDegree, int32_t ncpu);

    // Standard core number (k-core decomposition) of every node.
    void computeCoreNumbers(int32_t* coreNumber) const;
    // Weighted core number of every node over at most ncut strength levels.
    void computeWeightedCoreNumbers(double* coreNumber, int32_t ncut) const;

    // Disparity-filter significance level of every list entry, in entry
    // order (entryCount doubles).
    void computeSignificanceLevels(double* levels) const;

private:
    void* block_ = nullptr;
};
