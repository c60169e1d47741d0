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
#include <random>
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

// Graphs of known core numbers whose levels are far apart (the levels between
// hold no node), whose front grows within a level down a chain, or that hold
// isolated nodes (core 0, never listed by the passes).
TEST(CoreNumbers, StandardSkipsEmptyLevelsAndFollowsChains)
{
    auto clique = [](std::vector<reference::NumberedArc>& arcs, int32_t first, int32_t size) {
        for (int32_t a = first; a < first + size; ++a)
            for (int32_t b = a + 1; b < first + size; ++b)
                arcs.push_back({a, b, 1.0});
    };
    struct Case {
        const char* name;
        int32_t n;
        std::vector<reference::NumberedArc> arcs;
        std::vector<int32_t> core;
    };
    std::vector<Case> cases;
    {
        // K7 on 0..6 with a path 6-7-8-9 hanging off it: levels 1 and 6 only.
        Case c{"K7 with a path", 10, {{6, 7, 1.0}, {7, 8, 1.0}, {8, 9, 1.0}}, {6, 6, 6, 6, 6, 6, 6, 1, 1, 1}};
        clique(c.arcs, 0, 7);
        cases.push_back(c);
    }
    {
        // K3 on 5..7 and K9 on 8..16, nodes 0..4 and 17 isolated: levels 0, 2, 8.
        Case c{"isolated nodes, K3 and K9", 18, {}, {0, 0, 0, 0, 0, 2, 2, 2}};
        clique(c.arcs, 5, 3);
        clique(c.arcs, 8, 9);
        c.core.insert(c.core.end(), 9, 8);
        c.core.push_back(0);
        cases.push_back(c);
    }
    {
        // A ring whose nodes each carry a leaf, numbered so that the ring's
        // removals run against the node order: the leaves go at 1, then the
        // whole ring at 2 from a single node's front.
        Case c{"ring with leaves", 12, {}, {}};
        for (int32_t i = 0; i < 6; ++i) {
            c.arcs.push_back({11 - i, 11 - (i + 1) % 6, 1.0});
            c.arcs.push_back({11 - i, i, 1.0});
        }
        c.core = {1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2};
        cases.push_back(c);
    }
    {
        // A chain of triangles 0-1-2, 2-3-4, 4-5-6, ...: every node is in the
        // 2-core and a node of degree 4 falls to 2 only when its neighbours go.
        Case c{"chain of triangles", 21, {}, std::vector<int32_t>(21, 2)};
        for (int32_t i = 0; i + 2 < 21; i += 2) {
            c.arcs.push_back({i, i + 1, 1.0});
            c.arcs.push_back({i + 1, i + 2, 1.0});
            c.arcs.push_back({i, i + 2, 1.0});
        }
        cases.push_back(c);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto g = reference::graphFromArcs(c.n, c.arcs);
        EXPECT_EQ(standard(*g), c.core);
        EXPECT_EQ(standard(*g), reference::standardCoresByPasses(*g));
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

// Infinite weights spread over random and power-law graphs: removed nodes
// keep receiving subtractions (down to -inf, or inf - inf), nodes waiting in
// a bucket or as candidates turn NaN, and the last level is inf.
TEST(CoreNumbers, WeightedWithInfiniteWeightsEqualsThePeeling)
{
    const double inf = std::numeric_limits<double>::infinity();
    auto withInfinities = [&](uint64_t seed, const AdjacencyGraph& g, int every) {
        std::mt19937_64 rng(seed);
        std::vector<reference::NumberedArc> arcs;
        for (int32_t u = 0; u < g.nodeCount; ++u)
            for (int32_t k = 0; k < g.degree(u); ++k)
                if (u < g.neighbours(u)[k])
                    arcs.push_back({u, g.neighbours(u)[k], rng() % every == 0 ? inf : g.weights(u)[k]});
        return reference::graphFromArcs(g.nodeCount, arcs);
    };
    struct Case {
        const char* name;
        std::unique_ptr<AdjacencyGraph> graph;
    } cases[] = {
        {"random, 1 in 20 infinite", withInfinities(31, *nagraphs::random(32, 400, 1500, Weights::Integer), 20)},
        {"random, 1 in 3 infinite", withInfinities(33, *nagraphs::random(34, 300, 900, Weights::Real), 3)},
        {"R-MAT 10x8, 1 in 50 infinite", withInfinities(35, *nagraphs::rmat(36, 10, 8, Weights::Integer), 50)},
    };
    for (const Case& c : cases)
        for (int32_t ncut : {1, 2, 7, 200, c.graph->nodeCount}) {
            SCOPED_TRACE(std::string(c.name) + ", ncut " + std::to_string(ncut));
            const std::vector<double> got = weighted(*c.graph, ncut);
            expectSameBits(got, reference::weightedCoresByPasses(*c.graph, ncut));
            // Some nodes are stuck at NaN (0.0), some go at the level inf.
            EXPECT_GT(std::count(got.begin(), got.end(), 0.0), 0);
            EXPECT_GT(std::count(got.begin(), got.end(), inf), 0);
        }
}

// Graphs of one to a few arcs among isolated nodes: the strengths are summed
// in runs of nodes, some of them empty or made only of isolated nodes.
TEST(CoreNumbers, TinyGraphsEqualThePeeling)
{
    struct Case {
        const char* name;
        int32_t n;
        std::vector<reference::NumberedArc> arcs;
    } cases[] = {
        {"one arc", 2, {{0, 1, 2.5}}},
        {"one arc, isolated nodes around it", 7, {{3, 4, 1.5}}},
        {"one arc at the end", 9, {{7, 8, 3.0}}},
        {"star of 3", 4, {{0, 1, 1.0}, {0, 2, 2.0}, {0, 3, 4.0}}},
        {"two arcs far apart", 12, {{0, 1, 1.0}, {10, 11, 0.5}}},
        {"path of 3, equal strengths at the ends", 3, {{0, 1, 0.1}, {1, 2, 0.1}}},
    };
    for (const Case& c : cases) {
        auto g = reference::graphFromArcs(c.n, c.arcs);
        for (int32_t ncut : {1, 2, 200}) {
            SCOPED_TRACE(std::string(c.name) + ", ncut " + std::to_string(ncut));
            expectSameBits(weighted(*g, ncut), reference::weightedCoresByPasses(*g, ncut));
        }
        EXPECT_EQ(standard(*g), reference::standardCoresByPasses(*g)) << c.name;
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
