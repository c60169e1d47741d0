// Standard and weighted core numbers against the peeling by passes over a
// PeelList (reference/PeelPasses.h): at each level, passes in decreasing node
// number remove every node whose remaining degree (strength) is at or below
// the level, until a pass removes nothing.
#include "graph/AdjacencyGraph.h"
#include "reference/PeelPasses.h"
#include "tests/node_analysis_graphs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace {

using nagraphs::Weights;

std::vector<int32_t> standard(const AdjacencyGraph& g)
{
    std::vector<int32_t> core(size_t(g.nodeCount) + 1, -7);
    g.computeCoreNumbers(core.data());
    EXPECT_EQ(core.back(), -7);
    core.pop_back();
    return core;
}

std::vector<double> weighted(const AdjacencyGraph& g, int32_t ncut)
{
    std::vector<double> core(size_t(g.nodeCount) + 1, -7.0);
    g.computeWeightedCoreNumbers(core.data(), ncut);
    EXPECT_EQ(core.back(), -7.0);
    core.pop_back();
    return core;
}

// Equal to the bit, NaN and signed zeros included.
void expectSameBits(const std::vector<double>& got, const std::vector<double>& want)
{
    ASSERT_EQ(got.size(), want.size());
    size_t differ = 0;
    for (size_t i = 0; i < got.size(); ++i)
        if (std::bit_cast<uint64_t>(got[i]) != std::bit_cast<uint64_t>(want[i]) && differ++ < 5)
            ADD_FAILURE() << "node " << i << ": " << got[i] << " instead of " << want[i];
    EXPECT_EQ(differ, 0u);
}

std::vector<nagraphs::Arc> unit(std::initializer_list<std::pair<int, int>> pairs)
{
    std::vector<nagraphs::Arc> out;
    for (auto [a, b] : pairs)
        out.push_back({a, b, 1.0});
    return out;
}

TEST(CoreNumbers, SmallGraphs)
{
    struct Case {
        const char* name;
        std::vector<nagraphs::Arc> arcs;
        std::vector<int32_t> standard;
        std::vector<double> weighted;  // ncut 200
    } cases[] = {
        {"triangle with tail", unit({{1, 2}, {2, 3}, {1, 3}, {3, 4}}), {2, 2, 2, 1}, {2, 2, 2, 1}},
        {"path", unit({{1, 2}, {2, 3}}), {1, 1, 1}, {1, 1, 1}},
        {"K5", unit({{1, 2}, {1, 3}, {1, 4}, {1, 5}, {2, 3}, {2, 4}, {2, 5}, {3, 4}, {3, 5}, {4, 5}}),
         {4, 4, 4, 4, 4},
         {4, 4, 4, 4, 4}},
        // Weighted: 1-2 heavy, 3 hangs on 2 lightly: 3 goes at 0.5, then 1 and
        // 2 (5 each) at 5.
        {"weighted pair with leaf", {{1, 2, 5.0}, {2, 3, 0.5}}, {1, 1, 1}, {5.0, 5.0, 0.5}},
        {"no nodes", {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto g = nagraphs::build(c.arcs);
        EXPECT_EQ(standard(*g), c.standard);
        expectSameBits(weighted(*g, 200), c.weighted);
    }
}

struct Named {
    std::string name;
    std::unique_ptr<AdjacencyGraph> graph;
};

std::vector<Named> comparisonGraphs()
{
    std::vector<Named> cases;
    cases.push_back({"sparse random, integer weights", nagraphs::random(11, 2000, 5000, Weights::Integer)});
    cases.push_back({"dense random, real weights", nagraphs::random(12, 150, 4000, Weights::Real)});
    cases.push_back({"R-MAT 11x8, integer weights", nagraphs::rmat(13, 11, 8, Weights::Integer)});
    cases.push_back({"R-MAT 10x16, real weights", nagraphs::rmat(14, 10, 16, Weights::Real)});
    cases.push_back({"R-MAT 9x8, unit weights", nagraphs::rmat(15, 9, 8, Weights::One)});
    for (const char* file : {"lesmis.csv", "football.csv", "netscience.csv"})
        cases.push_back({file, nagraphs::csv(nagraphs::dataFile(file))});
    {
        // A hub: node 0 joined to 3000 leaves, the leaves in a ring; weights
        // 1..3 tie often, and the hub's update reaches every leaf at once.
        std::vector<nagraphs::Arc> arcs;
        for (int32_t i = 1; i <= 3000; ++i) {
            arcs.push_back({0, i, double(1 + i % 3)});
            arcs.push_back({i, 1 + i % 3000, double(1 + (i / 7) % 3)});
        }
        cases.push_back({"hub over a ring", nagraphs::build(arcs)});
    }
    {
        // Every degree equal (a ring lattice, each node joined to the next
        // three), so each bucket holds many nodes; odd numbers are isolated
        // nodes that no peel may list.
        std::vector<reference::NumberedArc> arcs;
        const int32_t ring = 2000;
        for (int32_t i = 0; i < ring; ++i)
            for (int32_t j = 1; j <= 3; ++j)
                arcs.push_back({2 * i, 2 * ((i + j) % ring), double(1 + (i * j) % 4) * 0.25});
        cases.push_back({"ring lattice with isolated nodes", reference::graphFromArcs(2 * ring, arcs)});
    }
    return cases;
}

TEST(CoreNumbers, StandardEqualsThePeeling)
{
    for (const Named& c : comparisonGraphs()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(standard(*c.graph), reference::standardCoresByPasses(*c.graph));
    }
}

TEST(CoreNumbers, WeightedEqualsThePeelingToTheBit)
{
    for (const Named& c : comparisonGraphs()) {
        const int32_t n = c.graph->nodeCount;
        for (int32_t ncut : {-3, 0, 1, 2, 7, 200, n - 1, n, 2147483647}) {
            SCOPED_TRACE(c.name + ", ncut " + std::to_string(ncut));
            const std::vector<double> got = weighted(*c.graph, ncut);
            expectSameBits(got, reference::weightedCoresByPasses(*c.graph, ncut));
            // Every node with an arc gets a level (an isolated one keeps 0.0);
            // never more distinct values than ncut.
            std::set<double> distinct;
            for (int32_t u = 0; u < n; ++u)
                if (c.graph->degree(u) > 0)
                    distinct.insert(got[size_t(u)]);
                else
                    EXPECT_EQ(std::bit_cast<uint64_t>(got[size_t(u)]), 0u) << "isolated node " << u;
            EXPECT_LE(int64_t(distinct.size()), std::max(ncut, 1));
            EXPECT_EQ(distinct.count(0.0), 0u);
        }
    }
}

TEST(CoreNumbers, InfiniteWeightsLeaveStuckNodesAtZero)
{
    // An infinite arc makes both end strengths infinite; removing one end
    // leaves the other at inf - inf = NaN, which never passes the test.
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<nagraphs::Arc> arcs = {{1, 2, inf}, {2, 3, 1.0}, {3, 4, 2.0}, {4, 1, 1.0},
                                       {5, 6, inf}, {6, 7, inf}, {7, 8, 3.0}};
    auto g = nagraphs::build(arcs);
    for (int32_t ncut : {2, 200}) {
        SCOPED_TRACE(ncut);
        const std::vector<double> got = weighted(*g, ncut);
        expectSameBits(got, reference::weightedCoresByPasses(*g, ncut));
        EXPECT_EQ(got[0], 0.0);  // node 1: its last neighbour's infinite arc
        EXPECT_EQ(got[5], 0.0);  // node 6, between two infinite arcs
        EXPECT_EQ(got[4], inf);
    }
    {
        const std::vector<double> got = weighted(*g, 200);
        EXPECT_EQ(got[2], 3.0);
        EXPECT_EQ(got[3], 3.0);
        EXPECT_EQ(got[7], 3.0);
    }
}

TEST(CoreNumbers, WeightedValuesAreLevelsOfTheSetInForce)
{
    auto g = nagraphs::rmat(21, 10, 8, Weights::Integer);
    const std::vector<double> strengths = reference::listedStrengths(*g);
    for (int32_t ncut : {10, 200, g->nodeCount}) {
        SCOPED_TRACE(ncut);
        const std::vector<double> levels = reference::weightedLevels(strengths, ncut);
        ASSERT_FALSE(levels.empty());
        EXPECT_EQ(levels.back(), *std::max_element(strengths.begin(), strengths.end()));
        for (double value : weighted(*g, ncut))
            ASSERT_TRUE(std::binary_search(levels.begin(), levels.end(), value)) << value;
    }
}

}  // namespace
