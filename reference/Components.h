#pragma once
// Connected components found the plain way, by breadth-first search over
// adjacency lists built from the arcs: for every node its component's size
// and strength (the sum of the weights seen from every node of the
// component, so each arc counts at both ends), the number of components and
// the largest size. The union-find of AdjacencyGraph is held to this.
//
// Requires node numbers 0..n-1 in the arcs. The strengths are summed in
// search order, so they equal the kernel's only where the order does not
// matter (small integer weights). Cost: O(n + m) time and memory.

#include "reference/GraphFromArcs.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace reference {

struct Components {
    int32_t count;
    std::vector<int32_t> sizes;     // per node
    std::vector<double> strengths;  // per node
    int32_t largest;
};

inline Components componentsBySearch(int32_t n, const std::vector<NumberedArc>& arcs)
{
    std::vector<std::vector<std::pair<int32_t, double>>> adj(static_cast<size_t>(n));
    for (const NumberedArc& a : arcs) {
        adj[size_t(a.u)].push_back({a.v, a.w});
        adj[size_t(a.v)].push_back({a.u, a.w});
    }
    std::vector<int32_t> label(size_t(n), -1);
    std::vector<int32_t> size;
    std::vector<double> strength;
    for (int32_t s = 0; s < n; ++s) {
        if (label[size_t(s)] >= 0)
            continue;
        const int32_t id = int32_t(size.size());
        size.push_back(0);
        strength.push_back(0);
        std::vector<int32_t> queue = {s};
        label[size_t(s)] = id;
        for (size_t q = 0; q < queue.size(); ++q) {
            const int32_t u = queue[q];
            size.back() += 1;
            for (auto [v, w] : adj[size_t(u)]) {
                strength.back() += w;
                if (label[size_t(v)] < 0) {
                    label[size_t(v)] = id;
                    queue.push_back(v);
                }
            }
        }
    }
    Components c{int32_t(size.size()), std::vector<int32_t>(size_t(n)), std::vector<double>(size_t(n)), 0};
    for (int32_t i = 0; i < n; ++i) {
        c.sizes[size_t(i)] = size[size_t(label[size_t(i)])];
        c.strengths[size_t(i)] = strength[size_t(label[size_t(i)])];
        c.largest = std::max(c.largest, c.sizes[size_t(i)]);
    }
    return c;
}

}  // namespace reference
