// MersenneTwister64 is std::mt19937_64's sequence: the same outputs after
// the same seeds, after discards of every length around the state's block
// of 312 (the twist's three loops and the block boundary), and the same
// results of the distributions and the shuffle that the R-MAT table uses.
#include "app/table/MersenneTwister64.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

TEST(MersenneTwister64, SequenceOfStdMt19937_64)
{
    const uint64_t seeds[] = {0, 1, 5489, 0xffffffffffffffffull, 0x123456789abcdefull};
    const uint64_t skips[] = {0, 1, 155, 156, 157, 311, 312, 313, 624, 1000003};
    for (uint64_t seed : seeds)
        for (uint64_t skip : skips) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << " skip " << skip);
            std::mt19937_64 expected(seed);
            MersenneTwister64 rng(seed);
            // Some outputs first, so that discard starts inside a block.
            for (int i = 0; i < 100; ++i)
                ASSERT_EQ(rng(), expected());
            expected.discard(skip);
            rng.discard(skip);
            for (int i = 0; i < 1000; ++i)
                ASSERT_EQ(rng(), expected()) << "output " << i;
        }
}

TEST(MersenneTwister64, DistributionsAndShuffleAsWithStd)
{
    std::mt19937_64 expected(42);
    MersenneTwister64 rng(42);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::uniform_int_distribution<uint32_t> weight(1, 100);
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(unit(rng), unit(expected));
        ASSERT_EQ(weight(rng), weight(expected));
    }
    std::vector<uint32_t> a(10007), b(10007);
    std::iota(a.begin(), a.end(), 0u);
    std::iota(b.begin(), b.end(), 0u);
    std::shuffle(a.begin(), a.end(), rng);
    std::shuffle(b.begin(), b.end(), expected);
    EXPECT_EQ(a, b);
    EXPECT_EQ(rng(), expected());
}
