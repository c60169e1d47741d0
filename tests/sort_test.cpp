// The host's sort routines against plain std::sort oracles.
#include "host/Sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

// Feeds arrays built from fixed seeds, formulas or literals to the sort routines and compares the
// result with an order worked out separately. Ranges are half-open, and elements outside them must
// stay as they were. The key-and-companion routines order by key and then by companion, which is
// how std::pair compares, so sorted vectors of pairs give the expected order. NaN breaks the
// ordering std::sort requires, so inputs with NaN are checked by properties instead: numbers
// ascending, NaNs at the end.
TEST(Sort, DoubleIntSortsByKeyThenCompanionWithinTheRange)
{
    std::mt19937 rng(3);
    int* scratch = nullptr;
    int scratchSize = 0;
    for (int round = 0; round < 400; ++round) {
        const int n = int(rng() % (round < 200 ? 40 : 3000));
        // The range starts 0 to 4 elements in and the arrays run 3 past its end, so a write
        // outside it has elements to disturb. With n = 0 the range is empty and the whole array
        // must stay unchanged.
        const int from = int(rng() % 5), to = from + n;
        std::vector<double> keys(size_t(to + 3));
        std::vector<int> companions(keys.size());
        const int distinct = 1 + int(rng() % 8);  // many ties
        for (size_t i = 0; i < keys.size(); ++i) {
            // Two rounds in three draw from at most eight multiples of 0.5, so companions decide
            // often; the third draws widely spread keys that seldom tie.
            keys[i] = round % 3 ? double(rng() % unsigned(distinct)) * 0.5 : double(rng()) / 7.0;
            if (round % 7 == 0 && keys[i] == 0.0 && rng() % 2)
                keys[i] = -0.0;  // equal to 0.0: the companion decides
            companions[i] = int(rng() % 1000);
        }
        std::vector<std::pair<double, int>> expected;
        for (int i = from; i < to; ++i)
            expected.push_back({keys[size_t(i)], companions[size_t(i)]});
        std::sort(expected.begin(), expected.end());
        const std::vector<double> keysBefore = keys;
        const std::vector<int> companionsBefore = companions;

        sortDoubleIntNoAllocation(keys.data(), companions.data(), from, to, &scratch, &scratchSize);
        for (int i = 0; i < n; ++i) {
            ASSERT_EQ(keys[size_t(from + i)], expected[size_t(i)].first) << round << " " << i;
            ASSERT_EQ(companions[size_t(from + i)], expected[size_t(i)].second) << round << " " << i;
        }
        for (size_t i = 0; i < keys.size(); ++i)
            if (int(i) < from || int(i) >= to) {
                ASSERT_EQ(keys[i], keysBefore[i]);
                ASSERT_EQ(companions[i], companionsBefore[i]);
            }
    }
    // Both variables are shared by all 400 rounds, so an allocation in any one that was left in
    // them would show here.
    EXPECT_EQ(scratch, nullptr);  // no scratch needed
    EXPECT_EQ(scratchSize, 0);
}

// Sorted, reverse-sorted, all equal and organ-pipe inputs: the shapes that
// push a quicksort to its depth limit.
TEST(Sort, DoubleIntOnAdversarialShapes)
{
    const int n = 5000;
    for (int shape = 0; shape < 4; ++shape) {
        SCOPED_TRACE(shape);
        std::vector<double> keys(n);
        std::vector<int> companions(n);
        for (int i = 0; i < n; ++i) {
            keys[size_t(i)] = shape == 0 ? i : shape == 1 ? n - i : shape == 2 ? 1.0 : std::min(i, n - i);
            // 7919 and 5000 share no factor, so the companions are a permutation of 0 to 4999 (i =
            // 1 gives 2919). With all keys equal, the companions alone fix a single correct order.
            companions[size_t(i)] = (i * 7919) % n;
        }
        std::vector<std::pair<double, int>> expected;
        for (int i = 0; i < n; ++i)
            expected.push_back({keys[size_t(i)], companions[size_t(i)]});
        std::sort(expected.begin(), expected.end());
        // Null for both scratch arguments must be accepted, even at this size.
        sortDoubleIntNoAllocation(keys.data(), companions.data(), 0, n, nullptr, nullptr);
        for (int i = 0; i < n; ++i) {
            ASSERT_EQ(keys[size_t(i)], expected[size_t(i)].first) << i;
            ASSERT_EQ(companions[size_t(i)], expected[size_t(i)].second) << i;
        }
    }
}

TEST(Sort, DoubleIntPutsInfinityBeforeNan)
{
    const double inf = std::numeric_limits<double>::infinity();
    for (int n : {5, 40}) {
        std::vector<double> keys;
        std::vector<int> companions;
        for (int i = 0; i < n; ++i) {
            // For n = 5 the keys are NaN, inf, 3, 2, 1 and must come back as 1, 2, 3, inf, NaN.
            keys.push_back(i % 5 == 0 ? std::nan("") : i % 5 == 1 ? inf : double(n - i));
            companions.push_back(i);
        }
        int* scratch = nullptr;
        int scratchSize = 0;
        sortDoubleIntNoAllocation(keys.data(), companions.data(), 0, n, &scratch, &scratchSize);
        std::free(scratch);
        // Counts the multiples of 5 below n, rounding up: 1 for n = 5, 8 for n = 40.
        const int nans = (n + 4) / 5;
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(std::isnan(keys[size_t(i)]), i >= n - nans) << i;
        EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end() - nans));
        EXPECT_EQ(keys[size_t(n - nans - 1)], inf);
    }
}

TEST(Sort, IntIntSortsByKeyThenCompanion)
{
    std::mt19937 rng(11);
    for (int n : {0, 1, 2, 17, 500}) {
        std::vector<int> keys(static_cast<size_t>(n)), companions(static_cast<size_t>(n));
        std::vector<std::pair<int, int>> pairs;
        for (int i = 0; i < n; ++i) {
            keys[size_t(i)] = int(rng() % 20) - 10;
            // The index as companion makes each pair distinct, so ties among the 20 possible keys
            // still leave one correct result.
            companions[size_t(i)] = i;
            pairs.push_back({keys[size_t(i)], i});
        }
        sortIntInt(keys.data(), companions.data(), 0, n);
        std::vector<std::pair<int, int>> after;
        for (int i = 0; i < n; ++i)
            after.push_back({keys[size_t(i)], companions[size_t(i)]});
        std::sort(pairs.begin(), pairs.end());
        EXPECT_EQ(after, pairs);
    }
}

TEST(Sort, IntAndDoubleAscendingWithinTheRange)
{
    std::vector<int> v = {9, 5, 3, 5, 1, -2, 8};
    int* scratch = nullptr;
    int scratchSize = 0;
    // Only indices 1 to 5 are sorted; the 9 in front and the 8 behind would both move if the
    // bounds were ignored.
    sortIntNoAllocation(v.data(), 1, 6, &scratch, &scratchSize);
    EXPECT_EQ(v, (std::vector<int>{9, -2, 1, 3, 5, 5, 8}));
    std::vector<double> d = {3.5, -1, 2, 2, 0.5};
    sortDouble(d.data(), 0, 5);
    EXPECT_EQ(d, (std::vector<double>{-1, 0.5, 2, 2, 3.5}));
    // NaNs among many values: sorted numbers first, NaNs last, nothing lost.
    std::mt19937 rng(2);
    std::vector<double> m(3000);
    for (double& x : m)
        x = rng() % 4 == 0 ? std::nan("") : double(rng() % 100);
    // Counted before the sort, so that a NaN lost on the way leaves a number in the tail and fails
    // the last check.
    const auto nans = std::count_if(m.begin(), m.end(), [](double x) { return std::isnan(x); });
    sortDouble(m.data(), 0, int(m.size()));
    EXPECT_TRUE(std::is_sorted(m.begin(), m.end() - nans));
    EXPECT_TRUE(std::all_of(m.end() - nans, m.end(), [](double x) { return std::isnan(x); }));
}

// Arrays without NaN and zero, where the result is unique to the bit,
// against std::sort: spreads of magnitude and sign, long runs of equal
// values, a single value, sizes around the length below which a range goes
// to the comparison sort, and a range inside a longer array.
TEST(Sort, DoubleEqualsTheComparisonSortToTheBit)
{
    const double inf = std::numeric_limits<double>::infinity();
    std::mt19937_64 rng(5);
    auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
    // The exponents of the magnitude kind run from -1070 to 1029. The lowest give subnormals that
    // are still above zero, since the least positive double is 2^-1074, and those from 1024 up
    // overflow to infinity.
    struct Kind {
        const char* name;
        std::function<double()> draw;
    } kinds[] = {
        {"positive reals", [&] { return uniform(0.01, 3.0); }},
        {"integer sums with many ties", [&] { return double(1 + rng() % 500); }},
        {"both signs and infinities",
         [&] { return rng() % 50 == 0 ? (rng() % 2 ? inf : -inf) : uniform(-1e6, 1e6); }},
        {"magnitudes from subnormal to huge",
         [&] { return std::ldexp(uniform(1.0, 2.0), int(rng() % 2100) - 1070) * (rng() % 3 ? 1 : -1); }},
        {"one value", [&] { return 7.25; }},
        {"two values one ulp apart", [&] { return rng() % 2 ? 1.0 : std::nextafter(1.0, 2.0); }},
    };
    for (const Kind& kind : kinds)
        for (int n : {2, 63, 64, 65, 257, 5000, 200000}) {
            SCOPED_TRACE(std::string(kind.name) + ", " + std::to_string(n) + " values");
            // Three extra elements on each side stay unsorted in both arrays, so the memcmp over
            // the full length also catches a write outside the range.
            std::vector<double> v(size_t(n) + 6);
            for (double& x : v)
                x = kind.draw();
            std::vector<double> want = v;
            std::sort(want.begin() + 3, want.end() - 3);
            sortDouble(v.data(), 3, n + 3);
            ASSERT_EQ(std::memcmp(v.data(), want.data(), sizeof(double) * v.size()), 0);
        }
    // Already ascending and descending.
    std::vector<double> up(100000), down(100000);
    // Steps of 0.25 from 0.5 are exact in a double, so the values strictly ascend and none is
    // zero.
    for (size_t i = 0; i < up.size(); ++i)
        up[i] = 0.5 + double(i) * 0.25;
    std::reverse_copy(up.begin(), up.end(), down.begin());
    // The copy must be taken before the sort, as it is the expected result for both directions.
    std::vector<double> sorted = up;
    sortDouble(up.data(), 0, int(up.size()));
    sortDouble(down.data(), 0, int(down.size()));
    EXPECT_EQ(up, sorted);
    EXPECT_EQ(down, sorted);
}

// Zeros of both signs among many values: ascending, every zero kept, the
// values around them in place.
TEST(Sort, DoubleWithZerosAscending)
{
    std::mt19937 rng(9);
    std::vector<double> v(4000);
    for (double& x : v)
        x = rng() % 5 == 0 ? (rng() % 2 ? 0.0 : -0.0) : double(int(rng() % 200) - 100);
    std::vector<double> want = v;
    // The two zeros compare equal, so std::sort may leave them in any order among themselves; a
    // bitwise comparison would reject correct results here.
    std::sort(want.begin(), want.end());
    sortDouble(v.data(), 0, int(v.size()));
    EXPECT_EQ(v, want);  // compares -0.0 and 0.0 as equal
    EXPECT_EQ(std::count(v.begin(), v.end(), 0.0), std::count(want.begin(), want.end(), 0.0));
}

}  // namespace
