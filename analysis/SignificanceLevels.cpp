// Significance level of every arc: the local test of the disparity filter
// (M. A. Serrano, M. Boguna, A. Vespignani, "Extracting the multiscale
// backbone of complex weighted networks", PNAS 106, 2009).
//
// For an arc u-v of weight w, each end i of degree k_i and strength s_i asks
// how unlikely it is that one of its k_i arcs carries a share p_i = w / s_i
// or more when its strength is spread uniformly at random over its arcs:
// alpha_i = (1 - p_i)^(k_i - 1), and 1 for an end with a single arc. The
// arc's level is 1 - min(alpha_u, alpha_v): near 1 for an arc that stands
// out for at least one end, 0 for an arc that is the only one of both ends.
//
// Input: a loaded graph (weights > 0, possibly infinite; an infinite
// strength gives NaN levels, as the arithmetic says). Output: one level per
// list entry, nodes ascending, entries in list order. The formula is
// symmetric in the two ends, so both entries of an arc carry the same level,
// except where an alpha is NaN (an infinite weight), which the comparison
// below resolves differently from the two ends.
//
// Cost: one pass for the strengths and one over the entries with at most two
// pow calls each (the one for the entry's own end only where its weight
// differs from the entry before); 16 bytes of scratch per node (through the
// allocation stop titled "Significance Level").
#include "graph/AdjacencyGraph.h"

#include "graph/AllocationStop.h"

#include <cmath>
#include <cstdlib>

void AdjacencyGraph::computeSignificanceLevels(double* levels) const
{
    // Strength and degree side by side: the entries of a node reach their
    // neighbours in no particular order, and each needs both of them.
    struct End {
        double strength;
        int64_t degree;
    };
    const int32_t n = nodeCount;
    End* end = guardedArray<End>(size_t(n), alloc_title::SignificanceLevel);
    for (int32_t i = n - 1; i >= 0; --i)
        end[i] = {strength(i), degree(i)};
    // The lists lie back to back, so the neighbours of the entries a few
    // places ahead, in this list or the next ones, are known: their records
    // are fetched while this entry's pow runs.
    constexpr int64_t Ahead = 16;
    const int32_t* allNeighbours = n > 0 ? neighbourStart[0] : nullptr;
    double* out = levels;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t k = degree(i);
        const double si = end[i].strength;
        const int32_t* nb = neighbourStart[i];
        const double* wt = weightStart[i];
        double alphaI = 1.0;
        for (int32_t e = 0; e < k; ++e) {
            const int64_t j = (out - levels) + Ahead;
            if (j < entryCount)
                __builtin_prefetch(&end[allNeighbours[j]]);
            const int32_t v = nb[e];
            const double w = wt[e];
            const int64_t kv = end[v].degree;
            const double sv = end[v].strength;
            const double pI = si > 0 ? w / si : 0.0;
            const double pV = sv > 0 ? w / sv : 0.0;
            // alpha_i depends on the weight alone: a run of equal weights
            // (lists are ordered by weight) reuses it.
            if (k >= 2 && (e == 0 || w != wt[e - 1]))
                alphaI = std::pow(1.0 - pI, double(k - 1));
            const double alphaV = kv >= 2 ? std::pow(1.0 - pV, double(kv - 1)) : 1.0;
            const double m = alphaV > alphaI ? alphaI : alphaV;
            *out++ = 1.0 - m;
        }
    }
    std::free(end);
}
