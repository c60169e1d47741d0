// Connected components of the adjacency graph: the union-find against a
// breadth-first search (reference/Components.h), and the documented small
// cases.
#include "graph/AdjacencyGraph.h"
#include "reference/Components.h"
#include "reference/GraphFromArcs.h"
#include "reference/RmatGenerator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <tuple>
#include <vector>

namespace {

using Arc = reference::NumberedArc;
using reference::Components;

// A graph of n nodes with the arcs appended in the given order.
std::unique_ptr<AdjacencyGraph> makeGraph(int32_t n, const std::vector<Arc>& arcs)
{
    return reference::graphFromArcs(n, arcs, false);
}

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

TEST(Components, AgreesWithBreadthFirstSearchOnRandomAndPowerLawGraphs)
{
    for (uint64_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        std::vector<Arc> arcs;
        int32_t n = 0;
        if (seed % 2) {
            // Power law, sparse enough to leave many components.
            std::map<uint32_t, int32_t> number;
            for (const reference::Arc& a : reference::generateRmat(seed, 10, 1)) {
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
        const Components got = components(*g), expected = reference::componentsBySearch(n, arcs);
        EXPECT_EQ(got.count, expected.count);
        EXPECT_EQ(got.sizes, expected.sizes);
        EXPECT_EQ(got.strengths, expected.strengths);  // small integers: exact in any order
        EXPECT_EQ(got.largest, expected.largest);
    }
}

}  // namespace
