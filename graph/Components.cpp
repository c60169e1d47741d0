// Connected components of an AdjacencyGraph.
//
// countComponents is a union-find over a caller's work array with path
// halving. Linking sets parent[find(v)] = u for every arc (u, v), walking
// nodes and lists backwards; the link goes to u itself, not to u's root, so a
// loop of parent links can close while u's own set is being linked, and the
// halving of later finds opens it again: every find ends and the sets stay
// exact. Cost O(entries * alpha) with no allocation but the optional block
// for the per-component sums.
#include "graph/AdjacencyGraph.h"

#include "graph/AllocationStop.h"

#include <cstdlib>
#include <cstring>

namespace {

inline int32_t findRoot(int32_t* parent, int32_t x)
{
    while (parent[x] != x) {
        parent[x] = parent[parent[x]];
        x = parent[x];
    }
    return x;
}

}  // namespace

int32_t AdjacencyGraph::countComponents(int32_t* parent, double* componentStrength,
                                        int32_t* componentSizes, int32_t* largest) const
{
    const int32_t n = nodeCount;
    for (int32_t i = n - 1; i >= 0; --i)
        parent[i] = i;
    for (int32_t u = n - 1; u >= 0; --u) {
        const int32_t* list = neighbourStart[u];
        for (int32_t k = degree(u) - 1; k >= 0; --k)
            parent[findRoot(parent, list[k])] = u;
    }
    int32_t count = 0;
    for (int32_t i = n - 1; i >= 0; --i) {
        const int32_t r = findRoot(parent, i);
        parent[i] = r;
        if (r == i)
            ++count;
    }
    if (!componentStrength && !componentSizes)
        return count;

    // One working block: strength per root, then size per root.
    char* block = static_cast<char*>(
        guardedMalloc((sizeof(double) + sizeof(int32_t)) * size_t(n), alloc_title::Graph));
    double* rootStrength = reinterpret_cast<double*>(block);
    int32_t* size = reinterpret_cast<int32_t*>(block + sizeof(double) * size_t(n));
    std::memset(block, 0, (sizeof(double) + sizeof(int32_t)) * size_t(n));
    for (int32_t u = n - 1; u >= 0; --u) {
        const double s = strength(u);
        const int32_t r = findRoot(parent, u);
        rootStrength[r] += s;
        size[r] += 1;
    }
    int32_t big = 0;
    for (int32_t i = n - 1; i >= 0; --i) {
        const int32_t r = findRoot(parent, i);
        if (componentSizes)
            componentSizes[i] = size[r];
        if (componentStrength)
            componentStrength[i] = rootStrength[r];
        if (size[r] > big)
            big = size[r];
    }
    if (largest)
        *largest = big;
    std::free(block);
    return count;
}

int32_t AdjacencyGraph::computeComponentSizes(int32_t* largest)
{
    releaseComponentSizes();
    componentSize = guardedArray<int32_t>(size_t(nodeCount), alloc_title::Leadership);
    int32_t* work = guardedArray<int32_t>(size_t(nodeCount), alloc_title::Leadership);
    const int32_t count = countComponents(work, nullptr, componentSize, largest);
    std::free(work);
    return count;
}
