// SystemPages: the chunks of a ChunkedArray and the slots of a HashIndex
// go back to the system when they are freed (the process's resident size
// falls again), and come zeroed. Under the address sanitizer the memory
// comes from its allocator instead, so the resident size is not checked.
#include "app/table/ChunkedArray.h"
#include "app/table/HashIndex.h"
#include "app/table/SystemPages.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>

namespace {

// The process's resident size in MiB.
double residentMiB()
{
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return double(resident) * double(::sysconf(_SC_PAGESIZE)) / (1 << 20);
}

constexpr bool kSanitized =
#if defined(__SANITIZE_ADDRESS__)
    true;
#else
    false;
#endif

}  // namespace

TEST(SystemPages, ArraysComeZeroedAndMove)
{
    PageArray<uint64_t> a(100000);
    for (size_t i = 0; i < a.size(); ++i)
        ASSERT_EQ(a[i], 0u);
    a[99999] = 7;
    PageArray<uint64_t> b(std::move(a));
    EXPECT_TRUE(a.empty());
    EXPECT_EQ(b[99999], 7u);
    a = std::move(b);
    EXPECT_EQ(a[99999], 7u);
    EXPECT_TRUE(b.empty());
}

TEST(SystemPages, FreedChunksAndSlotsLeaveTheProcess)
{
    if (kSanitized)
        GTEST_SKIP() << "the sanitizer's allocator keeps what is freed";
    const double before = residentMiB();
    {
        // 64 MiB of values, in chunks of 512 KiB: below the allocator's mmap
        // threshold once a larger block has been freed, and with a block
        // allocated after them, as in a run.
        void* volatile larger = std::malloc(size_t(1) << 20);
        std::free(larger);
        ChunkedArray<uint64_t> values;
        for (uint64_t i = 0; i < (uint64_t(8) << 20); ++i)
            values.push_back(i);
        const std::unique_ptr<char[]> later(new char[64]);
        EXPECT_GT(residentMiB(), before + 60);
        values.releaseBelow(values.size() / 2);
        EXPECT_LT(residentMiB(), before + 40);
        EXPECT_EQ(values[values.size() - 1], (uint64_t(8) << 20) - 1);
        values.clear();
        EXPECT_LT(residentMiB(), before + 8);
    }
    {
        // An index that doubled up to 16M slots (64 MiB) holds its last
        // slots only, and nothing once cleared.
        HashIndex index(true);
        const auto rehash = [](uint32_t i) { return hash_index::mix(i); };
        bool inserted = false;
        for (uint32_t i = 0; i < 10'000'000; ++i)
            index.findOrInsert(hash_index::mix(i), i, [](uint32_t) { return false; }, rehash, &inserted);
        const double slots = double(index.memoryBytes()) / (1 << 20);
        EXPECT_LT(residentMiB(), before + slots + 8);
        index.clear();
        EXPECT_LT(residentMiB(), before + 8);
    }
}
