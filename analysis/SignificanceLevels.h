#pragma once
// Significance level of an arc: the local test of the disparity filter
// (M. A. Serrano, M. Boguna, A. Vespignani, "Extracting the multiscale
// backbone of complex weighted networks", PNAS 106, 2009).
//
// For an arc u-v of weight w, each end x of degree k_x and strength s_x asks
// how unlikely it is that one of its k_x arcs carries a share p_x = w / s_x
// (0 when s_x is not above 0) or more when its strength is spread uniformly
// at random over its arcs: alpha_x = (1 - p_x)^(k_x - 1), and 1 for an end
// with a single arc. The level of the entry of node i towards v is
// 1 - min(alpha_i, alpha_v), the minimum written 'alpha_v > alpha_i ?
// alpha_i : alpha_v': near 1 for an arc that stands out for at least one end,
// 0 for an arc that is the only one of both ends. The formula is symmetric in
// the two ends, so both entries of an arc carry the same level, except where
// an alpha is NaN (an infinite weight), which the comparison resolves
// differently from the two ends.
//
// The level needs only the two ends' strengths and degrees, so a caller that
// walks the entries (the operator's rows) evaluates it there from one
// 16-byte record per node, instead of holding a level per entry: every
// caller evaluates these same functions, so the levels agree to the bit
// wherever they are computed.

#include "graph/AdjacencyGraph.h"

#include <cmath>
#include <cstdint>

namespace significance {

// What a level needs of one end, beside a 32-bit field of the caller's own
// (the operator keeps the node's identifier there, so that a row fetches
// one record of its neighbour): 16 bytes.
struct End {
    double strength;  // AdjacencyGraph::strength
    int32_t degree;
    int32_t tag;  // not read here
};

// ends[i] = {strength(i), degree(i), tag} for every node, the strengths
// taken from node N-1 down to 0; tag stays as it is. O(entries).
inline void fillEnds(const AdjacencyGraph& graph, End* ends)
{
    for (int32_t i = graph.nodeCount - 1; i >= 0; --i) {
        ends[i].strength = graph.strength(i);
        ends[i].degree = graph.degree(i);
    }
}

// alpha of end x for an arc of weight w: one pow call when x has 2 arcs or
// more. It depends on w alone, so a run of equal weights in x's list (lists
// are ordered by weight) may reuse it.
inline double alpha(const End& x, double w)
{
    const double p = x.strength > 0 ? w / x.strength : 0.0;
    return x.degree >= 2 ? std::pow(1.0 - p, double(x.degree - 1)) : 1.0;
}

// The level of the entry whose own end has alphaOwn and whose neighbour's
// end has alphaOther.
inline double level(double alphaOwn, double alphaOther)
{
    return 1.0 - (alphaOther > alphaOwn ? alphaOwn : alphaOther);
}

}  // namespace significance
