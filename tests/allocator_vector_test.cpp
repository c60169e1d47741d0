// The chunked vector (growth by whole chunks that never move, the fill
// modes, the supported chunk sizes) and the allocation stop.
#include "graph/AllocationStop.h"
#include "graph/AllocatorVector.h"

#include <gtest/gtest.h>

#include <vector>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

TEST(AllocatorVector, GrowsByWholeChunksWithoutMovingElements)
{
    const int64_t chunk = int64_t(1) << 17;
    AllocatorVector v(17);
    EXPECT_EQ(v.capacity(), 0);
    ASSERT_TRUE(v.ensureIndex(0, FillZero));
    EXPECT_EQ(v.capacity(), chunk);
    EXPECT_EQ(v[0], 0);
    EXPECT_EQ(v[chunk - 1], 0);
    v[5] = 42;
    v[chunk - 1] = 7;
    const int32_t* first = &v[0];

    ASSERT_TRUE(v.ensureIndex(chunk - 1, FillOne));  // already addressable
    EXPECT_EQ(v.capacity(), chunk);
    EXPECT_EQ(v[chunk - 1], 7);

    ASSERT_TRUE(v.ensureIndex(chunk, FillOne));
    EXPECT_EQ(v.capacity(), 2 * chunk);
    EXPECT_EQ(&v[0], first);
    EXPECT_EQ(v[5], 42);
    EXPECT_EQ(v[chunk - 1], 7);
    EXPECT_EQ(v[chunk], 1);
    EXPECT_EQ(v[2 * chunk - 1], 1);

    // Several chunks at once, each filled.
    ASSERT_TRUE(v.ensureIndex(5 * chunk + 3, FillMinusOne));
    EXPECT_EQ(v.capacity(), 6 * chunk);
    EXPECT_EQ(v[2 * chunk], -1);
    EXPECT_EQ(v[6 * chunk - 1], -1);
    EXPECT_EQ(v[5], 42);
}

// Chunks are carved from larger blocks: grown one chunk at a time, a few
// chunks at once, and past the end of a block, every chunk keeps its own
// elements and no chunk overlaps another.
TEST(AllocatorVector, ChunksGrownInAnyStepsNeverOverlap)
{
    // Steps that cross the ends of blocks of 64 chunks (shift 13), of 4
    // (shift 17), and of one chunk each (shift 19).
    struct Case {
        int shift;
        std::vector<int64_t> steps;
    } cases[] = {{13, {1, 1, 3, 1, 60, 1, 2, 70}}, {17, {1, 1, 3, 1, 5, 2}}, {19, {1, 2, 1}}};
    for (const Case& k : cases) {
        const int shift = k.shift;
        SCOPED_TRACE(shift);
        const int64_t chunk = int64_t(1) << shift;
        AllocatorVector v(shift);
        int64_t chunks = 0;
        for (int64_t step : k.steps) {
            const int64_t before = chunks;
            chunks += step;
            ASSERT_TRUE(v.ensureIndex(chunks * chunk - 1, FillMinusOne));
            ASSERT_EQ(v.capacity(), chunks * chunk);
            for (int64_t c = before; c < chunks; ++c) {
                EXPECT_EQ(v[c * chunk], -1);
                EXPECT_EQ(v[c * chunk + chunk - 1], -1);
                v[c * chunk] = int32_t(c);
                v[c * chunk + chunk - 1] = int32_t(-c - 2);
            }
        }
        for (int64_t c = 0; c < chunks; ++c) {
            ASSERT_EQ(v[c * chunk], int32_t(c)) << "chunk " << c;
            ASSERT_EQ(v[c * chunk + chunk - 1], int32_t(-c - 2)) << "chunk " << c;
        }
    }
}

TEST(AllocatorVector, IdentityFillHoldsEachIndex)
{
    AllocatorVector v(13);
    ASSERT_TRUE(v.ensureIndex(5, FillIdentity));
    EXPECT_EQ(v.capacity(), 8192);
    EXPECT_EQ(v[100], 100);
    ASSERT_TRUE(v.ensureIndex(3 * 8192, FillIdentity));
    for (int64_t i : {int64_t(0), int64_t(8191), int64_t(8192), int64_t(20000), int64_t(4 * 8192 - 1)})
        EXPECT_EQ(v[i], int32_t(i));
}

TEST(AllocatorVector, ReachesIndexTwoToThe31)
{
    // The loader asks for index max + 1, 2^31 for the largest identifier.
    // Chunks left unfilled are not touched, so this costs little memory.
    AllocatorVector v(27);
    const int64_t top = int64_t(1) << 31;
    ASSERT_TRUE(v.ensureIndex(top, FillNone));
    EXPECT_EQ(v.capacity(), top + (1 << 27));
    v[top] = 3;
    v[top - 1] = 4;
    EXPECT_EQ(v[top], 3);
    EXPECT_EQ(v[top - 1], 4);
}

TEST(AllocatorVector, ReleaseTwiceIsHarmless)
{
    AllocatorVector v(13);
    ASSERT_TRUE(v.ensureIndex(20000, FillZero));
    v.size = 12;
    v.release();
    EXPECT_EQ(v.capacity(), 0);
    EXPECT_EQ(v.size, 0);
    v.release();
    ASSERT_TRUE(v.ensureIndex(0, FillOne));  // usable again
    EXPECT_EQ(v[8191], 1);
}

// AddressSanitizer ends the process on an impossible request instead of
// returning null, so this runs only without it.
#if !defined(__SANITIZE_ADDRESS__)
TEST(AllocatorVector, FailedGrowthKeepsTheCapacity)
{
    AllocatorVector v(13);
    ASSERT_TRUE(v.ensureIndex(0, FillZero));
    // A table of 2^50 chunk pointers cannot be allocated.
    EXPECT_FALSE(v.ensureIndex(int64_t(1) << 62, FillZero));
    EXPECT_EQ(v.capacity(), 8192);
}
#endif

// The exit status keeps only the low 8 bits of the code: 999 arrives as
// 231. The message goes to standard output without a line end; the child
// sends its standard output to the stderr the matcher reads.
TEST(AllocatorVectorDeathTest, UnsupportedShiftsEndTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (int shift : {12, 28, 0, -1}) {
        SCOPED_TRACE(shift);
        EXPECT_EXIT(
            {
                std::fflush(stdout);
                dup2(2, 1);
                AllocatorVector v(shift);
            },
            testing::ExitedWithCode(999 & 0xff), "AllocatorVector: increment no supported$");
    }
    for (int shift : {13, 27}) {
        AllocatorVector v(shift);
        EXPECT_EQ(v.chunkLength(), 1 << shift);
    }
}

TEST(AllocationStop, ValidPointersPass)
{
    int x = 0;
    allocationStop(&x, "SNA");
    void* p = guardedMalloc(0, "SNA");  // 0 bytes is no failure
    EXPECT_NE(p, nullptr);
    std::free(p);
    int32_t* a = guardedArray<int32_t>(10, "SNA");
    ASSERT_NE(a, nullptr);
    a[9] = 1;
    std::free(a);
    // Large blocks start on a 2 MiB boundary and are usable to their end.
    for (size_t bytes : {size_t(1000), (size_t(12) << 20) + 5}) {
        char* b = static_cast<char*>(guardedLargeMalloc(bytes, "SNA"));
        ASSERT_NE(b, nullptr);
        if (bytes > (size_t(8) << 20)) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % (size_t(2) << 20), 0u);
        }
        b[0] = 1;
        b[bytes - 1] = 2;
        std::free(b);
    }
}

TEST(AllocationStopDeathTest, NullEndsTheProcessWith99)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // No QApplication in the child: one line on stderr instead of a box.
    EXPECT_EXIT(allocationStop(nullptr, "Node Analysis"), testing::ExitedWithCode(99),
                "^Node Analysis: Memory Allocation Error: reduce network size\\. Aborting\\.\\.\\.\n$");
    EXPECT_EXIT(guardedArray<double>(size_t(1) << 61, "Leadership"), testing::ExitedWithCode(99),
                "^Leadership: Memory Allocation Error");
    EXPECT_EXIT(guardedLargeMalloc(SIZE_MAX - 10, "SNA"), testing::ExitedWithCode(99),
                "^SNA: Memory Allocation Error");
}

}  // namespace
