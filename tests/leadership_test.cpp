// The leadership ranking: the worked five-node graph in every setting, the
// stop rule, the two log lines, the zero-maximum community, and the fast
// kernel against the step-by-step walk on random graphs.
#include "analysis/Leadership.h"
#include "reference/GraphFromArcs.h"
#include "reference/Leadership.h"
#include "reference/PlantedCommunities.h"
#include "reference/RmatGenerator.h"
#include "reference/SameGraph.h"
#include "tests/TestHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <random>

namespace {

using Arc = reference::NumberedArc;
using reference::graphFromArcs;
using reference::leadershipStepByStep;
using testhost::CapturingUI;

struct Ranked {
    std::vector<double> values;
    QStringList log;
};

Ranked rank(AdjacencyGraph& g, const std::vector<int32_t>& community, int32_t C,
            int32_t bestContact, bool sizeNorm, int32_t maxNIteration = 1000,
            double minDelta = 1e-8)
{
    CapturingUI ui;
    Ranked r;
    r.values.assign(size_t(g.nodeCount), -7.0);
    g.computeLeadership(r.values.data(), community.data(), C, minDelta, maxNIteration, sizeNorm,
                        bestContact);
    r.log = ui.texts(4);
    EXPECT_EQ(ui.texts().size(), 2);  // both at level 4
    return r;
}

QString endLine(int iterations, const char* residual)
{
    return QStringLiteral("  ..finished computation after %1 iterations, max residual error=%2.")
        .arg(iterations)
        .arg(QLatin1String(residual));
}

// a, a2 (community 0), y, z (community 1), c (community 2), numbered 0..4;
// arcs a-y 5, a-z 1, z-c 1, a2-z 2.
class LeadershipFiveNodes : public ::testing::Test {
protected:
    enum { a, a2, y, z, c };
    std::unique_ptr<AdjacencyGraph> g =
        graphFromArcs(5, {{a, y, 5}, {a, z, 1}, {z, c, 1}, {a2, z, 2}});
    std::vector<int32_t> community = {0, 0, 1, 1, 2};
};

TEST_F(LeadershipFiveNodes, OneIterationEveryRule)
{
    struct Case {
        int32_t rule;
        bool sizeNorm;
        std::vector<double> expected;
        const char* residual;
    } cases[] = {
        {HeaviestWeight, false, {1, 1, 0.5, 1, 1}, "0.5"},
        {HighestRanking, false, {1, 1, 0.5, 1, 1}, "0.5"},
        {HighestWeightedRanking, false, {5.0 / 6.0, 1, 1, 0.75, 1}, "0.25"},
        {HighestRanking, true, {0.4, 0.4, 0.2, 0.4, 0.2}, "0.8"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.rule);
        const Ranked r = rank(*g, community, 3, k.rule, k.sizeNorm, 1);
        EXPECT_EQ(r.values, k.expected);
        ASSERT_EQ(r.log.size(), 2);
        EXPECT_EQ(r.log[0], QStringLiteral("Computing Leadership with options: Best Contact=%1, "
                                           "normalizationOnCommunitySize=%2")
                                .arg(k.rule + 1)
                                .arg(k.sizeNorm ? 1 : 0));
        EXPECT_EQ(r.log[1], endLine(1, k.residual));
    }
}

TEST_F(LeadershipFiveNodes, SecondIterationSeparatesHeaviestFromHighest)
{
    EXPECT_EQ(rank(*g, community, 3, HeaviestWeight, false, 2).values[a], 0.5);
    EXPECT_EQ(rank(*g, community, 3, HighestRanking, false, 2).values[a], 1.0);
}

TEST_F(LeadershipFiveNodes, DefaultSettingsRunToTheFixedPoint)
{
    const Ranked highest = rank(*g, community, 3, HighestRanking, false);
    EXPECT_EQ(highest.values, (std::vector<double>{1, 1, 0.5, 1, 1}));
    EXPECT_EQ(highest.log[1], endLine(2, "0"));

    // a and y halve in turn until the change, 2^-27, is below 1e-8.
    const Ranked heaviest = rank(*g, community, 3, HeaviestWeight, false);
    EXPECT_EQ(heaviest.values, (std::vector<double>{std::ldexp(1.0, -26), 1, std::ldexp(1.0, -27),
                                                    1, 1}));
    EXPECT_EQ(heaviest.log[1], endLine(53, "7.45058e-09"));

    for (int iterations : {3, 4}) {  // y after odd iterations, a after even ones
        const Ranked r = rank(*g, community, 3, HeaviestWeight, false, iterations);
        EXPECT_EQ(r.values[a], std::ldexp(1.0, -(iterations / 2)));
        EXPECT_EQ(r.values[y], std::ldexp(1.0, -((iterations + 1) / 2)));
    }
}

TEST_F(LeadershipFiveNodes, NoIterationLeavesTheInitialValues)
{
    struct Case {
        int32_t maxNIteration;
        double minDelta;
    } cases[] = {{0, 1e-8}, {-3, 1e-8}, {1000, 1e300}, {1000, 1e301}};
    for (const Case& k : cases) {
        const Ranked r = rank(*g, community, 3, HighestWeightedRanking, true, k.maxNIteration,
                              k.minDelta);
        EXPECT_EQ(r.values, std::vector<double>(5, 1.0));
        EXPECT_EQ(r.log[1], endLine(0, "1e+300"));
    }
}

TEST(Leadership, TwoNodesInTwoCommunities)
{
    for (double w : {1.0, 0.001, 7e20}) {
        auto g = graphFromArcs(2, {{0, 1, w}});
        for (int32_t rule = 0; rule < 3; ++rule) {
            const Ranked simple = rank(*g, {0, 1}, 2, rule, false);
            EXPECT_EQ(simple.values, (std::vector<double>{1.0, 1.0}));
            EXPECT_EQ(simple.log[1], endLine(1, "0"));
            const Ranked sized = rank(*g, {0, 1}, 2, rule, true);
            EXPECT_EQ(sized.values, (std::vector<double>{0.5, 0.5}));
            EXPECT_EQ(sized.log[1], endLine(2, "0"));
        }
    }
}

TEST(Leadership, ComponentSizesReplaceTheNodeCount)
{
    // 0-1 and 2-3, communities {0, 2} and {1, 3}: size 2 over component 2.
    auto g = graphFromArcs(4, {{0, 1, 1}, {2, 3, 1}});
    EXPECT_EQ(rank(*g, {0, 1, 0, 1}, 2, HeaviestWeight, true).values, std::vector<double>(4, 0.5));
    int32_t largest = 0;
    EXPECT_EQ(g->computeComponentSizes(&largest), 2);
    EXPECT_EQ(largest, 2);
    EXPECT_EQ(rank(*g, {0, 1, 0, 1}, 2, HeaviestWeight, true).values, std::vector<double>(4, 1.0));
    // The simple normalisation ignores them.
    EXPECT_EQ(rank(*g, {0, 1, 0, 1}, 2, HeaviestWeight, false).values, std::vector<double>(4, 1.0));
}

TEST(Leadership, CommunityWithoutOutsideContactGetsZeroNotNaN)
{
    // Community 0 = {0, 1} sees only itself; community 1 = {2, 3} touches
    // community 2 = {4} through 3-4. Node 2's neighbours are all in its own
    // community, whose maximum is positive.
    auto g = graphFromArcs(5, {{0, 1, 1}, {2, 3, 1}, {3, 4, 2}});
    const std::vector<int32_t> community = {0, 0, 1, 1, 2};
    for (int32_t rule = 0; rule < 3; ++rule)
        for (bool sizeNorm : {false, true}) {
            SCOPED_TRACE(rule * 2 + sizeNorm);
            const Ranked r = rank(*g, community, 3, rule, sizeNorm);
            EXPECT_EQ(r.values[0], 0.0);
            EXPECT_EQ(r.values[1], 0.0);
            EXPECT_EQ(r.values[2], 0.0);
            EXPECT_GT(r.values[3], 0.0);
            // The members' fall from 1 to 0 is the first residual, then
            // nothing changes (but rounding under the weighted rule).
            EXPECT_TRUE(r.log[1].startsWith(QStringLiteral("  ..finished computation after 2 iterations")))
                << r.log[1].toStdString();
            const Ranked once = rank(*g, community, 3, rule, sizeNorm, 1);
            EXPECT_EQ(once.log[1], endLine(1, "1"));
        }
}

// The identifiers of R-MAT arcs once each, ascending (node i is ids[i], as
// the loader numbers them), and the node number of one of them.
std::vector<int64_t> identifiersOf(const std::vector<reference::Arc>& arcs)
{
    return reference::identifiersOf(reference::identifiedArcs(arcs));
}

int32_t numberOf(const std::vector<int64_t>& ids, int64_t id)
{
    return int32_t(std::lower_bound(ids.begin(), ids.end(), id) - ids.begin());
}

// Random graphs: the kernel equals the step-by-step walk bit for bit, log
// lines included, for every rule and normalisation, with and without
// component sizes.
void expectSameAsOracle(AdjacencyGraph& g, const std::vector<int32_t>& community, int32_t C)
{
    for (bool components : {false, true}) {
        if (components) {
            int32_t largest = 0;
            g.computeComponentSizes(&largest);
        } else {
            g.releaseComponentSizes();
        }
        for (int32_t maxIt : {1, 2, 7, 1000})
            for (int32_t rule = 0; rule < 3; ++rule)
                for (bool sizeNorm : {false, true}) {
                    SCOPED_TRACE(testing::Message() << "components " << components << " maxIt "
                                                    << maxIt << " rule " << rule << " size "
                                                    << sizeNorm);
                    const Ranked r = rank(g, community, C, rule, sizeNorm, maxIt);
                    const reference::LeadershipRun o =
                        leadershipStepByStep(g, community.data(), C, 1e-8, maxIt, sizeNorm, rule);
                    ASSERT_EQ(r.values.size(), o.values.size());
                    EXPECT_EQ(std::memcmp(r.values.data(), o.values.data(),
                                          sizeof(double) * o.values.size()),
                              0);
                    char residual[32];
                    std::snprintf(residual, sizeof residual, "%g", o.residual);
                    EXPECT_EQ(r.log[1], endLine(o.iterations, residual));
                    for (double v : r.values)
                        ASSERT_FALSE(std::isnan(v));
                }
    }
}

TEST(Leadership, SameAsStepByStepWalkOnRmatGraphs)
{
    std::mt19937_64 rng(7);
    for (int32_t C : {1, 2, 9, 200}) {
        const std::vector<reference::Arc> arcs = reference::generateRmat(uint64_t(C), 9, 6);
        // Identifiers to dense numbers; weights with many ties and a few
        // infinite ones; communities at random.
        const std::vector<int64_t> ids = identifiersOf(arcs);
        auto number = [&](uint32_t id) { return numberOf(ids, id); };
        std::vector<Arc> list;
        for (const reference::Arc& arc : arcs) {
            const double w = arc.weight == 100 ? INFINITY : double(1 + arc.weight % 3);
            list.push_back({number(arc.a), number(arc.b), w});
        }
        std::vector<int32_t> community(ids.size());
        std::uniform_int_distribution<int32_t> pick(0, C - 1);
        for (int32_t& c : community)
            c = pick(rng);
        for (bool sorted : {true, false}) {
            auto g = graphFromArcs(int32_t(ids.size()), list, sorted);
            expectSameAsOracle(*g, community, C);
        }
    }
}

TEST(Leadership, SameAsStepByStepWalkOnPlantedCommunities)
{
    reference::PlantedOptions options;
    options.nodes = 3000;
    options.draws = 20000;
    options.maxCommunity = 300;
    for (double inside : {0.5, 0.9}) {
        options.inside = inside;
        const reference::PlantedGraph p = reference::generatePlanted(11, options);
        auto g = reference::graphFromArcs(p.nodeCount, p.arcs);
        expectSameAsOracle(*g, p.community, p.communityCount);
    }
}

// The kernel works in its own node numbering (by descending degree). Graphs
// whose degree order is far from the node order: the highest node numbers
// are the hubs, many degrees tie, and the communities are runs of
// consecutive nodes, as in the users' tables, so that slots of one and of
// many contacts mix.
TEST(Leadership, SameAsStepByStepWalkWhenTheNodesAreRenumberedByDegree)
{
    const std::vector<reference::Arc> arcs = reference::generateRmat(5, 11, 8);
    const std::vector<int64_t> ids = identifiersOf(arcs);
    const int32_t n = int32_t(ids.size());
    auto number = [&](uint32_t id) { return numberOf(ids, id); };
    // Reverse the numbering by degree: count first, then give the nodes of
    // highest degree the highest numbers.
    std::vector<int32_t> degree(size_t(n), 0);
    for (const reference::Arc& arc : arcs) {
        degree[size_t(number(arc.a))] += 1;
        degree[size_t(number(arc.b))] += 1;
    }
    std::vector<int32_t> byDegree(static_cast<size_t>(n));
    std::iota(byDegree.begin(), byDegree.end(), 0);
    std::stable_sort(byDegree.begin(), byDegree.end(),
                     [&](int32_t x, int32_t y) { return degree[size_t(x)] < degree[size_t(y)]; });
    std::vector<int32_t> renumbered(static_cast<size_t>(n));
    for (int32_t r = 0; r < n; ++r)
        renumbered[size_t(byDegree[size_t(r)])] = r;
    std::vector<Arc> list;
    for (const reference::Arc& arc : arcs)
        list.push_back({renumbered[size_t(number(arc.a))], renumbered[size_t(number(arc.b))],
                        double(1 + arc.weight % 4)});
    auto g = graphFromArcs(n, list);
    ASSERT_GT(g->degree(n - 1), 20 * g->degree(0));
    for (int32_t run : {7, 60}) {
        SCOPED_TRACE(run);
        std::vector<int32_t> community(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i)
            community[size_t(i)] = i / run;
        expectSameAsOracle(*g, community, (n + run - 1) / run);
    }
}

// A hub that meets every community, some through more contacts than the
// replays look ahead, with the hub's own community among its neighbours and
// a chain among the leaves: the largest slot count a node can open, slots
// of one and of many contacts, weights with ties.
TEST(Leadership, SameAsStepByStepWalkWhenOneNodeMeetsEveryCommunity)
{
    const int32_t leaves = 600;
    std::vector<Arc> list;
    std::vector<int32_t> community(size_t(leaves) + 1);
    community[0] = 0;
    for (int32_t k = 1; k <= leaves; ++k) {
        // The first 199 leaves in four communities of about 50 (one of them
        // the hub's), each later leaf in a community of its own.
        community[size_t(k)] = k < 200 ? k % 4 : 4 + (k - 200);
        list.push_back({0, k, double(1 + (k * 7) % 5)});
        if (k > 1)
            list.push_back({k - 1, k, double(1 + k % 3)});
    }
    const int32_t C = *std::max_element(community.begin(), community.end()) + 1;
    auto g = graphFromArcs(leaves + 1, list);
    ASSERT_EQ(g->maxDegree, leaves);
    expectSameAsOracle(*g, community, C);
}

// Lists ascending by weight but not in the loader's order: equal weights
// with their neighbours in descending order, so that among a slot's
// heaviest contacts the latest in the list is not the one of the highest
// number. The slot's winner is its latest heaviest entry all the same; each
// hub's lists also hold contacts of its own community and slots of one and
// of several contacts.
TEST(Leadership, SameAsStepByStepWalkOnListsAscendingByWeightWithTiesInAnyOrder)
{
    const int32_t hubs = 2, leaves = 24;
    const int32_t n = hubs + leaves;
    std::vector<int32_t> community(static_cast<size_t>(n));
    for (int32_t h = 0; h < hubs; ++h)
        community[size_t(h)] = h;
    for (int32_t k = 0; k < leaves; ++k)
        community[size_t(hubs + k)] = k % 5;  // communities 0 and 1 hold a hub each
    std::vector<Arc> list;
    // Appended in list order: weights 1, 2, 3 in turn, within a weight the
    // leaves from the highest number down.
    for (int32_t h = 0; h < hubs; ++h)
        for (int32_t w = 1; w <= 3; ++w)
            for (int32_t k = leaves - 1; k >= 0; --k)
                if (1 + (k + h) % 3 == w)
                    list.push_back({h, hubs + k, double(w)});
    for (int32_t k = 1; k < leaves; ++k)
        list.push_back({hubs + k - 1, hubs + k, double(1 + k % 2)});
    auto g = graphFromArcs(n, list, false);
    for (int32_t h = 0; h < hubs; ++h) {
        const double* w = g->weights(h);
        ASSERT_TRUE(std::is_sorted(w, w + g->degree(h)));
        ASSERT_TRUE(g->neighbours(h)[0] > g->neighbours(h)[1] && w[0] == w[1]);
    }
    expectSameAsOracle(*g, community, 5);
}

// One layout ranks every variant of a run (variant v: rule v % 3, community
// size when v >= 3). In any order, with repeats, each ranking equals the
// step-by-step walk on an untouched copy of the graph; the liveness counter
// is set; and once the layout ends the graph's lists are exactly as before:
// sorted back into the loader's order, or, for lists in another order,
// copied back.
TEST(Leadership, OneLayoutForAllVariantsInAnyOrderLeavesTheGraphAsItWas)
{
    const std::vector<reference::Arc> arcs = reference::generateRmat(3, 10, 8);
    const std::vector<int64_t> ids = identifiersOf(arcs);
    auto number = [&](uint32_t id) { return numberOf(ids, id); };
    std::vector<Arc> list;
    for (const reference::Arc& arc : arcs)
        list.push_back({number(arc.a), number(arc.b), double(1 + arc.weight % 3)});
    const int32_t n = int32_t(ids.size());
    const std::vector<std::vector<int>> orders = {{0, 1, 2, 3, 4, 5}, {5, 4, 3, 2, 1, 0}, {2, 0, 4, 1, 5, 3},
                                                  {3, 3, 1, 1, 5}};
    for (bool sorted : {true, false})
        for (bool components : {false, true})
            for (int32_t run : {5, 40}) {
                std::vector<int32_t> community(static_cast<size_t>(n));
                for (int32_t i = 0; i < n; ++i)
                    community[size_t(i)] = i / run;
                const int32_t C = (n + run - 1) / run;
                for (const std::vector<int>& order : orders) {
                    SCOPED_TRACE(testing::Message() << "sorted " << sorted << " components " << components
                                                    << " run " << run << " order " << order[0] << order[1]);
                    auto g = graphFromArcs(n, list, sorted);
                    auto untouched = graphFromArcs(n, list, sorted);
                    int32_t largest = 0;
                    if (components) {
                        g->computeComponentSizes(&largest);
                        untouched->computeComponentSizes(&largest);
                    }
                    {
                        LeadershipLayout layout(*g, community.data(), C);
                        for (int v : order) {
                            const int32_t rule = v % 3;
                            const bool sizeNorm = v >= 3;
                            int liveness = 0;
                            std::vector<double> values(size_t(n), -7.0);
                            const LeadershipLayout::Outcome got =
                                layout.rank(values.data(), 1e-8, 30, sizeNorm, rule, &liveness);
                            const reference::LeadershipRun o =
                                leadershipStepByStep(*untouched, community.data(), C, 1e-8, 30, sizeNorm, rule);
                            EXPECT_EQ(std::memcmp(values.data(), o.values.data(), sizeof(double) * size_t(n)), 0)
                                << "variant " << v;
                            EXPECT_EQ(got.iterations, o.iterations);
                            EXPECT_EQ(std::memcmp(&got.residual, &o.residual, sizeof(double)), 0);
                            EXPECT_EQ(liveness, 10);
                        }
                    }
                    EXPECT_TRUE(reference::sameGraph(*g, *untouched));
                }
            }
}

// The operator's layout leaves the lists as it made them, since the graph
// is released next: the rankings are the same, and the graph can still be
// released.
TEST(Leadership, LayoutWhoseListsAreDiscardedRanksTheSame)
{
    reference::PlantedOptions options;
    options.nodes = 2000;
    options.draws = 15000;
    options.maxCommunity = 200;
    options.inside = 0.7;
    const reference::PlantedGraph p = reference::generatePlanted(5, options);
    for (bool sorted : {true, false}) {
        auto g = graphFromArcs(p.nodeCount, p.arcs, sorted);
        LeadershipLayout layout(*g, p.community.data(), p.communityCount, LeadershipLayout::End::ListsDiscarded);
        for (int v = 0; v < 6; ++v) {
            std::vector<double> values(size_t(p.nodeCount));
            layout.rank(values.data(), 1e-8, 1000, v >= 3, v % 3, nullptr);
            const reference::LeadershipRun o = leadershipStepByStep(
                *graphFromArcs(p.nodeCount, p.arcs, sorted), p.community.data(), p.communityCount, 1e-8, 1000,
                v >= 3, v % 3);
            EXPECT_EQ(std::memcmp(values.data(), o.values.data(), sizeof(double) * values.size()), 0)
                << "sorted " << sorted << " variant " << v;
        }
    }
}

TEST(Leadership, EmptyGraphRunsOneIteration)
{
    auto g = graphFromArcs(0, {});
    const Ranked r = rank(*g, {}, 1, HighestRanking, true);
    EXPECT_TRUE(r.values.empty());
    EXPECT_EQ(r.log[1], endLine(1, "0"));
}

}  // namespace
