// Connected components of the adjacency graph: the union-find against a
// breadth-first search, and the documented small cases.
#include "graph/AdjacencyGraph.h"
#include "graph/AllocatorVector.h"

#include "bench/RmatGenerator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <tuple>
#include <vector>

namespace {

struct Arc {
    int32_t u, v;
    double w;
};

// A graph of n nodes with the arcs appended in the given order.
std::unique_ptr<AdjacencyGraph> makeGraph(int32_t n, const std::vector<Arc>& arcs)
{
    AllocatorVector degrees(13);
    EXPECT_TRUE(degrees.ensureIndex(n, FillZero));
    for (const Arc& a : arcs) {
        degrees[a.u] += 1;
        degrees[a.v] += 1;
    }
    degrees.size = n;
    auto g = std::make_unique<AdjacencyGraph>(degrees);
    std::vector<int32_t> fill(size_t(n) + 1, 0);
    for (const Arc& a : arcs) {
        g->appendArc(a.u, a.v, a.w, fill.data());
        g->appendArc(a.v, a.u, a.w, fill.data());
    }
    return g;
}

struct Components {
    int32_t count;
    std::vector<int32_t> sizes;
    std::vector<double> strengths;
    int32_t largest;
};

Components components(const AdjacencyGraph& g)
{
    const size_t n = size_t(g.nodeCount);
    std::vector<int32_t> work(n + 1);
    Components c{0, std::vector<int32_t>(n), std::vector<double>(n), -1};
    c.count = g.countComponents(work.data(), c.strengths.data(), c.sizes.data(), &c.largest);
    return c;
}

TEST(Components, FiveNodeExample)
{
    auto g = makeGraph(5, {{0, 1, 1}, {2, 3, 2}, {3, 4, 5}});
    const Components c = components(*g);
    EXPECT_EQ(c.count, 2);
    EXPECT_EQ(c.sizes, (std::vector<int32_t>{2, 2, 3, 3, 3}));
    EXPECT_EQ(c.strengths, (std::vector<double>{2, 2, 14, 14, 14}));
    EXPECT_EQ(c.largest, 3);

    // Count only: no per-node output, the largest is left alone.
    std::vector<int32_t> work(5);
    int32_t largest = -7;
    EXPECT_EQ(g->countComponents(work.data(), nullptr, nullptr, &largest), 2);
    EXPECT_EQ(largest, -7);
    // Either per-node output alone.
    std::vector<int32_t> sizes(5);
    EXPECT_EQ(g->countComponents(work.data(), nullptr, sizes.data(), &largest), 2);
    EXPECT_EQ(largest, 3);
    std::vector<double> strengths(5);
    EXPECT_EQ(g->countComponents(work.data(), strengths.data(), nullptr, nullptr), 2);
    EXPECT_EQ(strengths, c.strengths);
}

TEST(Components, TriangleInEveryListOrderIsOneComponent)
{
    std::vector<Arc> arcs = {{0, 1, 1}, {1, 2, 1}, {0, 2, 1}};
    std::sort(arcs.begin(), arcs.end(), [](const Arc& a, const Arc& b) { return std::tie(a.u, a.v) < std::tie(b.u, b.v); });
    do {
        auto g = makeGraph(3, arcs);
        const Components c = components(*g);
        EXPECT_EQ(c.count, 1);
        EXPECT_EQ(c.sizes, (std::vector<int32_t>{3, 3, 3}));
        EXPECT_EQ(c.largest, 3);
    } while (std::next_permutation(arcs.begin(), arcs.end(), [](const Arc& a, const Arc& b) {
        return std::tie(a.u, a.v) < std::tie(b.u, b.v);
    }));
}

TEST(Components, ComputeComponentSizesKeepsThemOnTheGraph)
{
    auto g = makeGraph(5, {{0, 1, 1}, {2, 3, 2}, {3, 4, 5}});
    int32_t largest = 0;
    EXPECT_EQ(g->computeComponentSizes(&largest), 2);
    ASSERT_NE(g->componentSize, nullptr);
    EXPECT_EQ(std::vector<int32_t>(g->componentSize, g->componentSize + 5),
              (std::vector<int32_t>{2, 2, 3, 3, 3}));
    EXPECT_EQ(largest, 3);
    EXPECT_EQ(g->computeComponentSizes(&largest), 2);  // again, without a leak
}

// Breadth-first search labels: the plain way to find components.
Components oracle(int32_t n, const std::vector<Arc>& arcs)
{
    std::vector<std::vector<std::pair<int32_t, double>>> adj(static_cast<size_t>(n));
    for (const Arc& a : arcs) {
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

TEST(Components, AgreesWithBreadthFirstSearchOnRandomAndPowerLawGraphs)
{
    for (uint64_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        std::vector<Arc> arcs;
        int32_t n = 0;
        if (seed % 2) {
            // Power law, sparse enough to leave many components.
            std::map<uint32_t, int32_t> number;
            for (const bench::Arc& a : bench::generateRmat(seed, 10, 1)) {
                const int32_t u = number.emplace(a.a, int32_t(number.size())).first->second;
                const int32_t v = number.emplace(a.b, int32_t(number.size())).first->second;
                arcs.push_back({u, v, double(a.weight)});
            }
            n = int32_t(number.size());
        } else {
            std::mt19937 rng(static_cast<uint32_t>(seed));
            n = 500;
            std::map<std::pair<int32_t, int32_t>, bool> seen;
            for (int k = 0; k < 400; ++k) {
                int32_t u = int32_t(rng() % 500), v = int32_t(rng() % 500);
                if (u == v || !seen.emplace(std::minmax(u, v), true).second)
                    continue;
                arcs.push_back({u, v, double(1 + rng() % 9)});
            }
        }
        auto g = makeGraph(n, arcs);
        const Components got = components(*g), expected = oracle(n, arcs);
        EXPECT_EQ(got.count, expected.count);
        EXPECT_EQ(got.sizes, expected.sizes);
        EXPECT_EQ(got.strengths, expected.strengths);  // small integers: exact in any order
        EXPECT_EQ(got.largest, expected.largest);
    }
}

}  // namespace
