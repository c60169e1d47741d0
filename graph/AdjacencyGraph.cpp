#include "graph/AdjacencyGraph.h"

#include "graph/AllocationStop.h"
#include "graph/AllocatorVector.h"

#include <cstdlib>
#include <cstring>

AdjacencyGraph::AdjacencyGraph(const AllocatorVector& degrees)
{
    const int32_t n = degrees.size;
    nodeCount = n;
    entryCount = 0;
    for (int32_t i = n - 1; i >= 0; --i)
        entryCount += degrees[i];

    const size_t weightBytes = sizeof(double) * size_t(entryCount);
    const size_t startBytes = sizeof(void*) * (size_t(n) + 1);
    const size_t neighbourBytes = sizeof(int32_t) * size_t(entryCount);
    // The neighbour array is padded to 8 bytes so the positions after it
    // stay aligned (entryCount is even for every loaded graph).
    const size_t paddedNeighbourBytes = (neighbourBytes + 7) & ~size_t(7);
    char* p = static_cast<char*>(guardedLargeMalloc(
        weightBytes + startBytes + paddedNeighbourBytes + startBytes, alloc_title::Graph));
    block_ = p;

    double* weightArray = reinterpret_cast<double*>(p);
    weightStart = reinterpret_cast<double**>(p + weightBytes);
    int32_t* neighbourArray = reinterpret_cast<int32_t*>(p + weightBytes + startBytes);
    neighbourStart =
        reinterpret_cast<int32_t**>(p + weightBytes + startBytes + paddedNeighbourBytes);

    std::memset(weightArray, 0xff, weightBytes);  // the NaN whose 64 bits are all set
    std::memset(neighbourArray, 0, neighbourBytes);

    double* w = weightArray;
    int32_t* v = neighbourArray;
    maxDegree = 0;
    for (int32_t i = 0; i < n; ++i) {
        weightStart[i] = w;
        neighbourStart[i] = v;
        const int32_t d = degrees[i];
        w += d;
        v += d;
        if (d > maxDegree)
            maxDegree = d;
    }
    weightStart[n] = w;
    neighbourStart[n] = v;
}

AdjacencyGraph::~AdjacencyGraph() { release(); }

void AdjacencyGraph::release()
{
    std::free(block_);
    block_ = nullptr;
    neighbourStart = nullptr;
    weightStart = nullptr;
    releaseComponentSizes();
}

void AdjacencyGraph::releaseComponentSizes()
{
    std::free(componentSize);
    componentSize = nullptr;
}
