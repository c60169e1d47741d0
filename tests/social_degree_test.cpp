// Social degrees (triangles through each node) and the largest social degree
// among the neighbours, against the mark loop (reference/MarkLoop.h): for
// every node u, mark u's neighbours, count the marks over the neighbours'
// lists, halve.
#include "graph/AdjacencyGraph.h"
#include "reference/MarkLoop.h"
#include "tests/node_analysis_graphs.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using nagraphs::Weights;

struct Degrees {
    std::vector<int64_t> social, maxNeighbour;
};

// The mark loop, one thread.
Degrees markLoop(const AdjacencyGraph& g)
{
    const size_t n = size_t(g.nodeCount);
    Degrees r{std::vector<int64_t>(n), std::vector<int64_t>(n)};
    reference::socialDegrees(g, r.social.data(), 1);
    reference::maxNeighbourSocialDegrees(g, r.social.data(), r.maxNeighbour.data());
    return r;
}

// Every list entry, neighbour and weight bits, in entry order.
std::vector<std::pair<int32_t, uint64_t>> entries(const AdjacencyGraph& g)
{
    std::vector<std::pair<int32_t, uint64_t>> out;
    for (int32_t u = 0; u < g.nodeCount; ++u)
        for (int32_t k = 0; k < g.degree(u); ++k) {
            uint64_t bits;
            std::memcpy(&bits, &g.weights(u)[k], sizeof bits);
            out.push_back({g.neighbours(u)[k], bits});
        }
    return out;
}

// The kernel reorders the lists while it counts: it must leave every entry
// where it found it, to the bit.
Degrees fast(AdjacencyGraph& g, int32_t ncpu)
{
    Degrees r{std::vector<int64_t>(size_t(g.nodeCount) + 1, -7),
              std::vector<int64_t>(size_t(g.nodeCount) + 1, -7)};
    const auto before = entries(g);
    g.computeSocialDegrees(r.social.data(), r.maxNeighbour.data(), ncpu);
    EXPECT_TRUE(entries(g) == before) << "the lists are not as they were";
    // Nothing written past n.
    EXPECT_EQ(r.social.back(), -7);
    EXPECT_EQ(r.maxNeighbour.back(), -7);
    r.social.pop_back();
    r.maxNeighbour.pop_back();
    return r;
}

// Restores the runtime's thread count, which the computation sets for good.
class SocialDegree : public ::testing::Test {
protected:
    void SetUp() override { threads_ = omp_get_max_threads(); }
    void TearDown() override { omp_set_num_threads(threads_); }
    int threads_ = 1;
};

std::vector<nagraphs::Arc> arcs(std::initializer_list<std::pair<int, int>> pairs)
{
    std::vector<nagraphs::Arc> out;
    for (auto [a, b] : pairs)
        out.push_back({a, b, 1.0});
    return out;
}

TEST_F(SocialDegree, SmallGraphs)
{
    struct Case {
        const char* name;
        std::vector<nagraphs::Arc> arcs;
        std::vector<int64_t> social, maxNeighbour;
    } cases[] = {
        {"triangle", arcs({{1, 2}, {2, 3}, {1, 3}}), {1, 1, 1}, {1, 1, 1}},
        {"K4", arcs({{1, 2}, {1, 3}, {1, 4}, {2, 3}, {2, 4}, {3, 4}}), {3, 3, 3, 3}, {3, 3, 3, 3}},
        {"K5",
         arcs({{1, 2}, {1, 3}, {1, 4}, {1, 5}, {2, 3}, {2, 4}, {2, 5}, {3, 4}, {3, 5}, {4, 5}}),
         {6, 6, 6, 6, 6},
         {6, 6, 6, 6, 6}},
        {"star", arcs({{1, 2}, {1, 3}, {1, 4}, {1, 5}}), {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}},
        {"triangle with tail", arcs({{1, 2}, {2, 3}, {1, 3}, {3, 4}}), {1, 1, 1, 0}, {1, 1, 1, 1}},
        {"two triangles sharing a node", arcs({{1, 2}, {2, 3}, {1, 3}, {3, 4}, {4, 5}, {3, 5}}),
         {1, 1, 2, 1, 1},
         {2, 2, 1, 2, 2}},
        {"no nodes", {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto g = nagraphs::build(c.arcs);
        for (int32_t ncpu : {1, 3}) {
            const Degrees r = fast(*g, ncpu);
            EXPECT_EQ(r.social, c.social);
            EXPECT_EQ(r.maxNeighbour, c.maxNeighbour);
        }
    }
}

TEST_F(SocialDegree, EqualsTheMarkLoopOnRandomPowerLawAndRealGraphs)
{
    struct Case {
        std::string name;
        std::unique_ptr<AdjacencyGraph> graph;
    };
    std::vector<Case> cases;
    cases.push_back({"sparse random", nagraphs::random(1, 3000, 6000, Weights::One)});
    cases.push_back({"dense random", nagraphs::random(2, 120, 3000, Weights::One)});
    cases.push_back({"R-MAT 12x8", nagraphs::rmat(3, 12, 8, Weights::One)});
    cases.push_back({"R-MAT 10x32", nagraphs::rmat(4, 10, 32, Weights::One)});
    // Weights that differ and weights that tie: the lists must come back in
    // their order by weight, ties by neighbour.
    cases.push_back({"R-MAT 14x8, real weights", nagraphs::rmat(6, 14, 8, Weights::Real)});
    cases.push_back({"R-MAT 13x16, tied weights 1..9", nagraphs::rmat(7, 13, 16, Weights::Integer)});
    // Weights whose low bits are clear up to bit 5, 6 or 7, or not at all:
    // within one graph, lists of few and of many forward entries, with ties
    // and infinities.
    cases.push_back({"R-MAT 13x16, fine weights", nagraphs::rmat(8, 13, 16, Weights::Fine)});
    cases.push_back({"R-MAT 10x32, fine weights", nagraphs::rmat(10, 10, 32, Weights::Fine)});
    cases.push_back({"dense random, fine weights", nagraphs::random(11, 400, 40000, Weights::Fine)});
    // Forward parts of several hundred entries, beyond what is put in order
    // by counting: integer weights leave room for the places, real ones not.
    cases.push_back({"near-complete 700, integer weights", nagraphs::random(12, 700, 220000, Weights::Integer)});
    cases.push_back({"near-complete 700, real weights", nagraphs::random(13, 700, 220000, Weights::Real)});
    {
        // Isolated nodes (degree 0) among the ranks, and many equal degrees:
        // a ring of triangles over the even numbers, the odd numbers unused.
        std::vector<reference::NumberedArc> arcs;
        for (int32_t c = 0; c < 3000; ++c) {
            const int32_t a = 6 * c, b = 6 * c + 2, d = 6 * c + 4, e = (6 * c + 6) % 18000;
            arcs.push_back({a, b, 2.0});
            arcs.push_back({b, d, 1.0});
            arcs.push_back({a, d, 2.0});
            arcs.push_back({d, e, 0.5});
        }
        cases.push_back({"triangle ring with isolated nodes", reference::graphFromArcs(18001, arcs)});
    }
    for (const char* file : {"lesmis.csv", "football.csv", "netscience.csv"})
        cases.push_back({file, nagraphs::csv(nagraphs::dataFile(file))});
    {
        // More nodes than the per-thread hub counters cover: 12000 disjoint
        // K4s joined by random arcs put triangles on low-ranked nodes too.
        std::vector<nagraphs::Arc> arcs;
        for (int c = 0; c < 12000; ++c)
            for (int i = 0; i < 4; ++i)
                for (int j = i + 1; j < 4; ++j)
                    arcs.push_back({4 * c + i, 4 * c + j, 1.0});
        std::mt19937_64 rng(9);
        std::set<std::pair<int64_t, int64_t>> extra;
        while (extra.size() < 30000) {
            int64_t a = int64_t(rng() % 48000), b = int64_t(rng() % 48000);
            if (a / 4 == b / 4)
                continue;
            if (extra.insert({std::min(a, b), std::max(a, b)}).second)
                arcs.push_back({std::min(a, b), std::max(a, b), 1.0});
        }
        cases.push_back({"48000 nodes in K4s", nagraphs::build(arcs)});
    }
    const int32_t above = omp_get_max_threads() + 5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_GT(c.graph->nodeCount, 0);
        const Degrees expected = markLoop(*c.graph);
        int64_t triangles = 0;
        for (int64_t t : expected.social)
            triangles += t;
        EXPECT_GT(triangles, 0);
        for (int32_t ncpu : {1, 2, 3, -1, 0, above}) {
            SCOPED_TRACE(ncpu);
            const Degrees r = fast(*c.graph, ncpu);
            EXPECT_EQ(r.social, expected.social);
            EXPECT_EQ(r.maxNeighbour, expected.maxNeighbour);
        }
    }
}

TEST_F(SocialDegree, ThreadCountFollowsNcpuAndStaysSet)
{
    auto g = nagraphs::rmat(5, 8, 8, Weights::One);
    std::vector<int64_t> social(size_t(g->nodeCount)), best(size_t(g->nodeCount));
    const int m = omp_get_max_threads();
    if (m < 3)
        GTEST_SKIP() << "needs 3 threads or more";
    g->computeSocialDegrees(social.data(), best.data(), m + 10);  // cut to the maximum
    EXPECT_EQ(omp_get_max_threads(), m);
    g->computeSocialDegrees(social.data(), best.data(), 2);
    EXPECT_EQ(omp_get_max_threads(), 2);
    // The maximum is now 2: -1 asks for it, 3 is above it.
    g->computeSocialDegrees(social.data(), best.data(), -1);
    EXPECT_EQ(omp_get_max_threads(), 2);
    g->computeSocialDegrees(social.data(), best.data(), 3);
    EXPECT_EQ(omp_get_max_threads(), 2);
    g->computeSocialDegrees(social.data(), best.data(), 1);
    EXPECT_EQ(omp_get_max_threads(), 1);
    EXPECT_EQ(omp_get_nested(), 0);
}

}  // namespace
