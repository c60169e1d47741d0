// WorkTeam: every task of every job runs once, whatever the team's size and
// however jobs of many sizes follow one another; a task that throws ends as
// a task and run() throws the first exception once the job's other tasks
// have ended; HashShares::sortByShare on
// a team against the plain bucket fill, with the shares given or computed
// in the counting pass (sortByShareOf).
#include "app/table/HashShares.h"
#include "app/table/WorkTeam.h"

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <random>
#include <vector>

TEST(WorkTeam, EveryTaskOfEveryJobRunsOnce)
{
    for (const int threads : {1, 3, hash_shares::hostThreads()}) {
        WorkTeam team(threads);
        EXPECT_EQ(team.threads(), threads);
        // Jobs of no task, one, two, a few and many, 300 times over, so
        // that threads wake late for jobs that have ended.
        const size_t sizes[] = {0, 1, 2, 5, 64, 1000};
        for (int round = 0; round < 300; ++round)
            for (const size_t count : sizes) {
                std::vector<std::atomic<int>> runs(count);
                team.run(count, [&runs](size_t i) { runs[i].fetch_add(1, std::memory_order_relaxed); });
                for (size_t i = 0; i < count; ++i)
                    ASSERT_EQ(runs[i].load(), 1) << threads << " " << count << " " << i;
            }
    }
}

TEST(WorkTeam, AThrowingTaskEndsItsJobOnTheCaller)
{
    for (const int threads : {1, 4}) {
        WorkTeam team(threads);
        constexpr size_t n = 10000;
        for (int round = 0; round < 3; ++round) {
            // Two tasks throw: every other task still runs once, the job's
            // exception comes out of run(), and the next job runs as before.
            std::vector<std::atomic<int>> runs(n);
            EXPECT_THROW(team.run(n,
                                  [&runs](size_t i) {
                                      runs[i].fetch_add(1, std::memory_order_relaxed);
                                      if (i == 17 || i == 4242)
                                          throw std::bad_alloc();
                                  }),
                         std::bad_alloc);
            for (size_t i = 0; i < n; ++i)
                ASSERT_EQ(runs[i].load(), 1) << threads << " " << i;
            std::atomic<size_t> sum{0};
            team.run(100, [&sum](size_t i) { sum += i; });
            EXPECT_EQ(sum.load(), 4950u);
        }
    }
}

TEST(WorkTeam, SortsByShareAsThePlainBucketFill)
{
    std::mt19937_64 rng(47);
    for (const size_t count : {size_t(0), size_t(1), size_t(32767), size_t(32768), size_t(32769), size_t(200000)})
        for (const int shares : {1, 7, 60, 254}) {
            std::vector<uint8_t> shareAt(count);
            for (uint8_t& s : shareAt)
                s = rng() % 9 == 0 ? hash_shares::kNoShare : uint8_t(rng() % uint64_t(shares));
            std::vector<std::vector<uint32_t>> buckets(static_cast<size_t>(shares));
            for (size_t i = 0; i < count; ++i)
                if (shareAt[i] != hash_shares::kNoShare)
                    buckets[shareAt[i]].push_back(uint32_t(i));
            for (const int threads : {1, 3, hash_shares::hostThreads()})
                for (const bool sharesComputed : {false, true}) {
                    WorkTeam team(threads);
                    std::vector<uint32_t> order;
                    std::vector<size_t> start;
                    if (sharesComputed) {
                        // Each item's share given by a call, once per item,
                        // and written beside the count.
                        std::vector<uint8_t> written(count, 0);
                        std::vector<std::atomic<int>> calls(count);
                        hash_shares::sortByShareOf(
                            [&](size_t i) {
                                calls[i].fetch_add(1, std::memory_order_relaxed);
                                return shareAt[i];
                            },
                            written.data(), count, shares, team, &order, &start);
                        ASSERT_EQ(written, shareAt) << count << " " << shares << " " << threads;
                        for (size_t i = 0; i < count; ++i)
                            ASSERT_EQ(calls[i].load(), 1) << count << " " << shares << " " << threads << " " << i;
                    } else {
                        hash_shares::sortByShare(shareAt.data(), count, shares, team, &order, &start);
                    }
                    ASSERT_EQ(start.size(), size_t(shares) + 1);
                    for (int s = 0; s < shares; ++s)
                        ASSERT_EQ(std::vector<uint32_t>(order.begin() + std::ptrdiff_t(start[size_t(s)]),
                                                        order.begin() + std::ptrdiff_t(start[size_t(s) + 1])),
                                  buckets[size_t(s)])
                            << count << " " << shares << " " << threads << " " << sharesComputed << " " << s;
                    ASSERT_EQ(start[size_t(shares)], order.size());
                }
        }
}
