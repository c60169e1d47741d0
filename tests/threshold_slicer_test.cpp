// The choice of weighted levels: at most maxSlices cut positions, strictly
// ascending values, each at the end of its run of equal values, the last one
// at the largest value.
#include "analysis/ThresholdSlicer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

namespace {

std::vector<int32_t> positions(const std::vector<double>& x, int32_t maxSlices, int32_t spacing = 1)
{
    ThresholdSlicer slicer(int32_t(x.size()), x.data(), maxSlices, spacing);
    if (slicer.cutCount() == 0) {
        EXPECT_EQ(slicer.cuts(), nullptr);
        return {};
    }
    return std::vector<int32_t>(slicer.cuts(), slicer.cuts() + slicer.cutCount());
}

std::vector<double> levels(const std::vector<double>& x, int32_t maxSlices)
{
    std::vector<double> out;
    for (int32_t p : positions(x, maxSlices))
        out.push_back(x[size_t(p)]);
    return out;
}

std::vector<double> oneTo(int n)
{
    std::vector<double> x(static_cast<size_t>(n));
    std::iota(x.begin(), x.end(), 1.0);
    return x;
}

TEST(ThresholdSlicer, OneToTen)
{
    const std::vector<double> x = oneTo(10);
    struct Case {
        int32_t k;
        std::vector<double> levels;
    } cases[] = {
        {1, {10}},
        {2, {4, 10}},
        {3, {3, 6, 10}},
        {4, {2, 4, 6, 10}},
        {5, {1, 3, 5, 7, 10}},
        {9, {1, 3, 5, 7, 10}},  // at most N div 2 raw slices
    };
    for (const Case& c : cases)
        EXPECT_EQ(levels(x, c.k), c.levels) << "K " << c.k;
}

TEST(ThresholdSlicer, OneToThousand)
{
    const std::vector<double> x = oneTo(1000);
    std::vector<double> ten;
    for (int v = 99; v <= 899; v += 100)
        ten.push_back(v);
    ten.push_back(1000);
    EXPECT_EQ(levels(x, 10), ten);

    // delta = 9 keeps the cuts about ten values apart.
    std::vector<double> hundred;
    for (int v = 11; v <= 991; v += 10)
        hundred.push_back(v);
    hundred.push_back(1000);
    ASSERT_EQ(hundred.size(), 100u);
    EXPECT_EQ(levels(x, 200), hundred);
}

TEST(ThresholdSlicer, RunsOfEqualValues)
{
    const std::vector<double> x = {1, 1, 1, 2, 2, 3, 5, 8, 8, 8, 9, 20};
    struct Case {
        int32_t k;
        std::vector<double> levels;
        std::vector<int32_t> positions;
    } cases[] = {
        {2, {2, 20}, {4, 11}},
        {3, {1, 5, 20}, {2, 6, 11}},
        {4, {1, 3, 5, 20}, {2, 5, 6, 11}},
        {5, {1, 2, 5, 9, 20}, {2, 4, 6, 10, 11}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(levels(x, c.k), c.levels) << "K " << c.k;
        EXPECT_EQ(positions(x, c.k), c.positions) << "K " << c.k;
    }
}

TEST(ThresholdSlicer, NoCutForUnsortedOrEmptyInput)
{
    EXPECT_TRUE(positions({3, 2, 1}, 2).empty());
    EXPECT_TRUE(positions({}, 2).empty());
    EXPECT_TRUE(positions({1, 2, 3}, 0).empty());
    // First not above last but unsorted inside: a negative spread could put
    // a cut before position 0; no cut instead of a position -1.
    for (int32_t k = 1; k <= 6; ++k)
        for (int32_t p : positions({5, 5, 5, 9, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 5}, k))
            EXPECT_GE(p, 0);
    EXPECT_EQ(positions({7}, 3), (std::vector<int32_t>{0}));
}

TEST(ThresholdSlicer, CutsAreLevelsOnRandomSortedValues)
{
    std::mt19937_64 rng(7);
    for (int trial = 0; trial < 60; ++trial) {
        const int n = 2 + int(rng() % 3000);
        std::vector<double> x(static_cast<size_t>(n));
        const bool ties = trial % 2 == 0;
        for (double& v : x)
            v = ties ? double(rng() % 40) : std::exponential_distribution<double>(0.1)(rng);
        std::sort(x.begin(), x.end());
        for (int32_t k : {1, 2, 3, 10, 50, 200, 5000}) {
            SCOPED_TRACE(::testing::Message() << "n " << n << ", K " << k);
            const std::vector<int32_t> p = positions(x, k);
            ASSERT_FALSE(p.empty());
            EXPECT_LE(int32_t(p.size()), k);
            EXPECT_EQ(p.back(), n - 1);
            for (size_t i = 0; i < p.size(); ++i) {
                ASSERT_GE(p[i], 0);
                if (i > 0) {
                    EXPECT_LT(x[size_t(p[i - 1])], x[size_t(p[i])]);
                }
                if (p[i] + 1 < n) {
                    EXPECT_LT(x[size_t(p[i])], x[size_t(p[i]) + 1]);  // end of its run
                }
            }
        }
    }
}

}  // namespace
