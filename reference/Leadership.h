#pragma once
// The leadership ranking step by step: the plain marker-and-slot walk over
// each node's list, the oracle the fast kernel (computeLeadership) is held
// to bit for bit, values, iteration count and final residual alike.
//
// Each iteration walks the nodes and each node's list backwards. A marker
// per community tells whether the community is the node's own (-1), not yet
// met (-2) or met, with the number of its slot; slots open in meeting order,
// keep the best contact of the rule (0: the value of the heaviest contact,
// 1: the highest value, 2: the highest weight * value / own strength), and
// are summed from the last opened to the first. Then each community's
// maximum is taken and every value divided by it (with community-size
// normalisation: scaled by the community's size over the node count, or
// over the node's component size when the graph carries component sizes);
// a community whose maximum is 0 gives its members 0. The iterations stop
// when the largest change is at most minDelta or after maxNIteration.
//
// Requires: community[i] in 0..C-1 for every node; the graph as the loader
// leaves it. Cost: O(m + n + C) per iteration, O(n + C) of memory.

#include "graph/AdjacencyGraph.h"
#include "reference/NodeStrength.h"

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace reference {

struct LeadershipRun {
    std::vector<double> values;
    int32_t iterations = 0;
    double residual = 0.0;
};

inline LeadershipRun leadershipStepByStep(const AdjacencyGraph& g, const int32_t* community,
                                          int32_t C, double minDelta, int32_t maxNIteration,
                                          bool sizeNorm, int32_t bestContact)
{
    const int32_t n = g.nodeCount;
    std::vector<double> a(size_t(n), 1.0), b(size_t(n), 0.0);
    std::vector<double>* cur = &a;
    std::vector<double>* other = &b;
    const size_t cs = size_t(C), ns = size_t(n);
    std::vector<double> cmax(cs), best(cs), bestW(cs), strength(ns);
    std::vector<int32_t> marker(cs, -2), slotComm(cs), size(cs, 0);
    for (int32_t i = 0; i < n; ++i)
        size[size_t(community[i])] += 1;
    for (int32_t i = 0; i < n; ++i)
        strength[size_t(i)] = nodeStrength(g, i);
    LeadershipRun run;
    double residual = 1e300;
    int32_t it = 0;
    if (maxNIteration > 0) {
        while (residual > minDelta) {
            std::vector<double>& prev = *cur;
            std::vector<double>& next = *other;
            for (int32_t i = n - 1; i >= 0; --i) {
                const int32_t own = community[i];
                marker[size_t(own)] = -1;
                int32_t opened = 0;
                for (int32_t k = g.degree(i) - 1; k >= 0; --k) {
                    const int32_t v = g.neighbours(i)[k];
                    const double w = g.weights(i)[k];
                    const int32_t c = community[v];
                    int32_t m = marker[size_t(c)];
                    if (m == -1)
                        continue;
                    if (m == -2) {
                        m = opened++;
                        marker[size_t(c)] = m;
                        slotComm[size_t(m)] = c;
                        best[size_t(m)] = 0.0;
                        bestW[size_t(m)] = 0.0;
                    }
                    const double pv = prev[size_t(v)];
                    if (bestContact == 0) {
                        if (w > bestW[size_t(m)]) {
                            bestW[size_t(m)] = w;
                            best[size_t(m)] = pv;
                        }
                    } else if (bestContact == 1) {
                        if (pv > best[size_t(m)])
                            best[size_t(m)] = pv;
                    } else {
                        const double x = w * pv / strength[size_t(i)];
                        if (x > best[size_t(m)])
                            best[size_t(m)] = x;
                    }
                }
                double sum = 0.0;
                for (int32_t m = opened - 1; m >= 0; --m)
                    sum = best[size_t(m)] + sum;
                marker[size_t(own)] = -2;
                for (int32_t m = 0; m < opened; ++m)
                    marker[size_t(slotComm[size_t(m)])] = -2;
                next[size_t(i)] = sum;
            }
            for (double& m : cmax)
                m = 0.0;
            for (int32_t i = n - 1; i >= 0; --i)
                if (next[size_t(i)] > cmax[size_t(community[i])])
                    cmax[size_t(community[i])] = next[size_t(i)];
            residual = 0.0;
            for (int32_t i = n - 1; i >= 0; --i) {
                const int32_t c = community[i];
                const double M = cmax[size_t(c)];
                double v = next[size_t(i)];
                if (M == 0.0)
                    v = 0.0;
                else if (!sizeNorm)
                    v = v / M;
                else if (!g.componentSize)
                    v = (double(size[size_t(c)]) * v) / (M * double(n));
                else
                    v = (double(size[size_t(c)]) * v) / (double(g.componentSize[i]) * M);
                next[size_t(i)] = v;
                const double change = std::fabs(v - prev[size_t(i)]);
                if (change > residual)
                    residual = change;
            }
            std::swap(cur, other);
            if (++it >= maxNIteration)
                break;
        }
    }
    run.values = *cur;
    run.iterations = it;
    run.residual = residual;
    return run;
}

}  // namespace reference
