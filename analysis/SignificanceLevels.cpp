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
// Input: a graph with weights > 0 (possibly infinite: an infinite strength
// gives NaN levels, as the arithmetic says). Output: one level per list
// entry, nodes ascending, entries in list order. The definition evaluates,
// for the entry (i -> v, w): p_i = w / s_i, p_v = w / s_v (0 for a strength
// of 0), alpha_i and alpha_v with pow, m = alpha_i if alpha_v > alpha_i
// else alpha_v, and the level 1 - m.
//
// Algorithm. alpha_v of the entry (i -> v, w) has the same inputs (w, s_v,
// k_v) as alpha_v of v's own entry for the arc, its mirror, so every alpha
// is needed twice, and within one node it depends on the weight alone. On a
// graph whose lists are ordered by (weight, neighbour), as the loader orders
// them, the mirror of an entry is found by bisection in the neighbour's
// list, so the computation runs in two passes: each entry's own alpha (one
// pow per run of equal weights of a node), then each arc once from its
// lower end, combining the two alphas in both directions. The same pow calls
// on the same inputs give the same bits as the definition. Other graphs get
// the definition as it stands, two pow calls per entry.
//
// Cost: O(N + entries) passes, one pow per distinct (node, weight) and a
// bisection of O(log degree) per arc on ordered graphs; N doubles of
// scratch (through the allocation stop titled "Significance Level").
#include "graph/AdjacencyGraph.h"

#include "graph/AllocationStop.h"

#include <cmath>
#include <cstdlib>

namespace {

// alpha of one end of an arc: (1 - w / s)^(k - 1), 1 for an end of one arc.
inline double endAlpha(double w, double s, int32_t k)
{
    if (k < 2)
        return 1.0;
    const double p = s > 0 ? w / s : 0.0;
    return std::pow(1.0 - p, double(k - 1));
}

// The level of an entry from its own end's alpha and the other end's.
inline double level(double own, double other)
{
    const double m = other > own ? own : other;
    return 1.0 - m;
}

bool orderedByWeightThenNeighbour(const AdjacencyGraph& g)
{
    for (int32_t i = 0; i < g.nodeCount; ++i) {
        const double* w = g.weightStart[i];
        const int32_t* nb = g.neighbourStart[i];
        for (int32_t e = 1; e < g.degree(i); ++e)
            if (!(w[e - 1] < w[e] || (w[e - 1] == w[e] && nb[e - 1] < nb[e])))
                return false;
    }
    return true;
}

// Position of the entry (w, u) in v's list ordered by (weight, neighbour).
inline int32_t findEntry(const AdjacencyGraph& g, int32_t v, double w, int32_t u)
{
    const double* wt = g.weightStart[v];
    const int32_t* nb = g.neighbourStart[v];
    int32_t lo = 0, hi = g.degree(v);
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (wt[mid] < w || (wt[mid] == w && nb[mid] < u))
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

}  // namespace

void AdjacencyGraph::computeSignificanceLevels(double* levels) const
{
    const int32_t n = nodeCount;
    double* strength = guardedArray<double>(size_t(n), alloc_title::SignificanceLevel);
    for (int32_t i = n - 1; i >= 0; --i) {
        const double* w = weightStart[i];
        double s = 0.0;
        for (int32_t k = degree(i) - 1; k >= 0; --k)
            s += w[k];
        strength[i] = s;
    }

    if (!orderedByWeightThenNeighbour(*this)) {
        double* out = levels;
        for (int32_t i = 0; i < n; ++i) {
            const int32_t k = degree(i);
            for (int32_t e = 0; e < k; ++e) {
                const int32_t v = neighbourStart[i][e];
                const double w = weightStart[i][e];
                *out++ = level(endAlpha(w, strength[i], k), endAlpha(w, strength[v], degree(v)));
            }
        }
        std::free(strength);
        return;
    }

    // Pass 1: every entry's own alpha, in the level array.
    for (int32_t i = 0; i < n; ++i) {
        const int32_t k = degree(i);
        const double* wt = weightStart[i];
        double* alpha = levels + firstEntry(i);
        for (int32_t e = 0; e < k; ++e)
            alpha[e] = (e > 0 && wt[e] == wt[e - 1]) ? alpha[e - 1] : endAlpha(wt[e], strength[i], k);
    }
    // Pass 2: each arc from its lower end; both entries still hold their own
    // alpha when the arc is met, since each is written only here.
    for (int32_t i = 0; i < n; ++i) {
        const int32_t* nb = neighbourStart[i];
        const double* wt = weightStart[i];
        double* own = levels + firstEntry(i);
        for (int32_t e = 0; e < degree(i); ++e) {
            const int32_t v = nb[e];
            if (v < i)
                continue;
            double* mirror = levels + firstEntry(v) + findEntry(*this, v, wt[e], i);
            const double alphaI = own[e], alphaV = *mirror;
            own[e] = level(alphaI, alphaV);
            *mirror = level(alphaV, alphaI);
        }
    }
    std::free(strength);
}
