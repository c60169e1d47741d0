// Significance level of every list entry at once (the definition and the
// per-end record are in SignificanceLevels.h; the operator evaluates the
// same functions row by row instead, holding no level array).
//
// Input: a loaded graph (weights > 0, possibly infinite; an infinite
// strength gives NaN levels, as the arithmetic says). Output: one level per
// list entry, nodes ascending, entries in list order.
//
// Cost: one pass for the strengths and one over the entries with at most two
// pow calls each (the one for the entry's own end only where its weight
// differs from the entry before); 16 bytes of scratch per node (through the
// allocation stop titled "Significance Level").
#include "analysis/SignificanceLevels.h"

#include "graph/AllocationStop.h"

#include <cstdlib>

void AdjacencyGraph::computeSignificanceLevels(double* levels) const
{
    using significance::End;
    const int32_t n = nodeCount;
    End* end = guardedArray<End>(size_t(n), alloc_title::SignificanceLevel);
    significance::fillEnds(*this, end);
    // The lists lie back to back, so the neighbours of the entries a few
    // places ahead, in this list or the next ones, are known: their records
    // are fetched while this entry's pow runs.
    constexpr int64_t Ahead = 16;
    const int32_t* allNeighbours = n > 0 ? neighbourStart[0] : nullptr;
    double* out = levels;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t k = degree(i);
        const int32_t* nb = neighbourStart[i];
        const double* wt = weightStart[i];
        double alphaI = 1.0;
        for (int32_t e = 0; e < k; ++e) {
            const int64_t j = (out - levels) + Ahead;
            if (j < entryCount)
                __builtin_prefetch(&end[allNeighbours[j]]);
            const double w = wt[e];
            if (e == 0 || w != wt[e - 1])
                alphaI = significance::alpha(end[i], w);
            *out++ = significance::level(alphaI, significance::alpha(end[nb[e]], w));
        }
    }
    std::free(end);
}
