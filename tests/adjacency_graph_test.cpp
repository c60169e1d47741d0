// The adjacency graph's one-block construction from degree counts, the
// append step and the node strength.
#include "graph/AdjacencyGraph.h"
#include "graph/AllocatorVector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

void setDegrees(AllocatorVector& v, const std::vector<int32_t>& degrees)
{
    EXPECT_TRUE(v.ensureIndex(int64_t(degrees.size()), FillNone));
    for (size_t i = 0; i < degrees.size(); ++i)
        v[int64_t(i)] = degrees[i];
    v.size = int32_t(degrees.size());
}

bool allOnesNan(double w)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &w, 8);
    return bits == ~uint64_t(0);
}

TEST(AdjacencyGraph, ConstructionLaysTheListsOutBackToBack)
{
    AllocatorVector degrees(13);
    setDegrees(degrees, {2, 1, 1});
    AdjacencyGraph g(degrees);
    EXPECT_EQ(g.nodeCount, 3);
    EXPECT_EQ(g.entryCount, 4);
    EXPECT_EQ(g.maxDegree, 2);
    EXPECT_EQ(g.componentSize, nullptr);
    const int32_t* base = g.neighbourStart[0];
    const double* wbase = g.weightStart[0];
    const int64_t expectedStart[] = {0, 2, 3, 4};
    for (int i = 0; i <= 3; ++i) {
        EXPECT_EQ(g.neighbourStart[i] - base, expectedStart[i]);
        EXPECT_EQ(g.weightStart[i] - wbase, expectedStart[i]);
    }
    EXPECT_EQ(g.degree(0), 2);
    EXPECT_EQ(g.degree(2), 1);
    EXPECT_EQ(g.firstEntry(2), 3);
    for (int k = 0; k < 4; ++k) {
        EXPECT_TRUE(allOnesNan(wbase[k])) << k;
        EXPECT_EQ(base[k], 0);
    }
    // The arrays are aligned for their types.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(g.neighbourStart) % alignof(int32_t*), 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(g.weightStart) % alignof(double*), 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(wbase) % alignof(double), 0u);
}

TEST(AdjacencyGraph, OddEntryCountKeepsThePositionsAligned)
{
    AllocatorVector degrees(13);
    setDegrees(degrees, {1, 2});
    AdjacencyGraph g(degrees);
    EXPECT_EQ(g.entryCount, 3);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(g.neighbourStart) % alignof(int32_t*), 0u);
    EXPECT_EQ(g.neighbourStart[2] - g.neighbourStart[0], 3);
}

TEST(AdjacencyGraph, EmptyGraph)
{
    AllocatorVector degrees(13);
    AdjacencyGraph g(degrees);
    EXPECT_EQ(g.nodeCount, 0);
    EXPECT_EQ(g.entryCount, 0);
    EXPECT_EQ(g.maxDegree, 0);
    ASSERT_NE(g.neighbourStart, nullptr);
    ASSERT_NE(g.weightStart, nullptr);
    int32_t work = 0;
    int32_t size = 0, largest = -1;
    EXPECT_EQ(g.countComponents(&work, nullptr, &size, &largest), 0);
    EXPECT_EQ(largest, 0);
}

TEST(AdjacencyGraph, AppendFillsEachNodesListsInOrder)
{
    AllocatorVector degrees(13);
    setDegrees(degrees, {2, 1, 1});
    AdjacencyGraph g(degrees);
    std::vector<int32_t> fill(3, 0);
    g.appendArc(0, 1, 2.5, fill.data());
    g.appendArc(1, 0, 2.5, fill.data());
    g.appendArc(0, 2, 0.5, fill.data());
    g.appendArc(2, 0, 0.5, fill.data());
    EXPECT_EQ(fill, (std::vector<int32_t>{2, 1, 1}));
    EXPECT_EQ(g.neighbours(0)[0], 1);
    EXPECT_EQ(g.neighbours(0)[1], 2);
    EXPECT_EQ(g.weights(0)[1], 0.5);
    EXPECT_EQ(g.neighbours(1)[0], 0);
    EXPECT_EQ(g.weights(2)[0], 0.5);
    g.release();
    EXPECT_EQ(g.neighbourStart, nullptr);
    g.release();  // twice is harmless
}

// The strength adds a node's weights from its last entry to its first,
// starting from 0.0: each case's sum, written out in that order, differs in
// its last bits from the sum in list order (except the exact ones).
TEST(AdjacencyGraph, StrengthAddsTheListFromItsLastEntryToItsFirst)
{
    struct Case {
        std::vector<double> weights;  // in list order
        double expected;
    } cases[] = {
        {{1e16, 1.0, 1.0}, ((0.0 + 1.0) + 1.0) + 1e16},  // 1e16 + 2, not 1e16
        {{1.0, 1.0, 1e16}, ((0.0 + 1e16) + 1.0) + 1.0},  // 1e16, not 1e16 + 2
        {{0.1, 0.2, 0.3}, ((0.0 + 0.3) + 0.2) + 0.1},    // 0.6, not 0.6000000000000001
        {{2.5}, 2.5},
        {{HUGE_VAL, 1.0}, HUGE_VAL},
    };
    std::vector<int32_t> counts;
    for (const Case& c : cases)
        counts.push_back(int32_t(c.weights.size()));
    AllocatorVector degrees(13);
    setDegrees(degrees, counts);
    AdjacencyGraph g(degrees);
    std::vector<int32_t> fill(counts.size(), 0);
    for (size_t i = 0; i < counts.size(); ++i)
        for (double w : cases[i].weights)
            g.appendArc(int32_t(i), 0, w, fill.data());
    for (size_t i = 0; i < counts.size(); ++i) {
        SCOPED_TRACE(i);
        const double got = g.strength(int32_t(i));
        EXPECT_EQ(std::memcmp(&got, &cases[i].expected, sizeof got), 0)
            << got << " != " << cases[i].expected;
        double inListOrder = 0.0;
        for (double w : cases[i].weights)
            inListOrder += w;
        if (i < 3) {
            EXPECT_NE(got, inListOrder);
        }
    }
}

}  // namespace
