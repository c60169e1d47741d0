#pragma once
// The mark loop: the social degree of every node (the number of triangles
// through it) and the largest social degree among each node's neighbours,
// computed the plain way. For every node u: mark u's neighbours in a byte
// array, count the marks met over the neighbours' lists, clear the marks by
// walking u's list again; each arc between two neighbours is met twice, so
// the count is halved. The fast kernel finds each triangle once instead;
// this loop is what it must equal.
//
// Requires a graph as the loader leaves it: no self-loop, no repeated
// neighbour. Cost: for node u the sum of its neighbours' degrees, so
// O(sum of squared degrees) in all; threads * n bytes of marks.

#include "graph/AdjacencyGraph.h"

#include <omp.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace reference {

// Fills social[0..n-1]. With threads > 1 the nodes are shared out one at a
// time (dynamic schedule), each thread with its own mark array.
inline void socialDegrees(const AdjacencyGraph& g, int64_t* social, int threads)
{
    const int32_t n = g.nodeCount;
    unsigned char* marks = static_cast<unsigned char*>(std::calloc(size_t(threads) * size_t(n) + 1, 1));
#pragma omp parallel num_threads(threads)
    {
        unsigned char* mark = marks + size_t(omp_get_thread_num()) * size_t(n);
#pragma omp for schedule(dynamic, 1)
        for (int32_t u = 0; u < n; ++u) {
            const int32_t* list = g.neighbours(u);
            const int32_t d = g.degree(u);
            for (int32_t k = 0; k < d; ++k)
                mark[list[k]] = 1;
            int64_t count = 0;
            for (int32_t k = 0; k < d; ++k) {
                const int32_t v = list[k];
                const int32_t* other = g.neighbours(v);
                for (int32_t j = g.degree(v) - 1; j >= 0; --j)
                    count += mark[other[j]];
            }
            for (int32_t k = 0; k < d; ++k)
                mark[list[k]] = 0;
            social[u] = count / 2;
        }
    }
    std::free(marks);
}

// Fills best[0..n-1]: the largest social degree among u's neighbours, 0 for
// a node without neighbours. O(m).
inline void maxNeighbourSocialDegrees(const AdjacencyGraph& g, const int64_t* social, int64_t* best)
{
    for (int32_t u = g.nodeCount - 1; u >= 0; --u) {
        int64_t b = 0;
        for (int32_t k = 0; k < g.degree(u); ++k)
            b = std::max(b, social[g.neighbours(u)[k]]);
        best[u] = b;
    }
}

}  // namespace reference
