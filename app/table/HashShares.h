#pragma once
// HashShares: work on the items of a large table (identifiers, node pairs)
// split over the host's threads by hash value, so that equal keys always
// land in the same share and no two threads ever touch one key.
//
// First the items are sorted by share (a counting sort in parallel over
// blocks of items, which keeps each share's items in increasing index);
// then each share is worked by one thread, which visits the items of its
// share in increasing index, so whatever the share does per key happens
// in input order. There are up to four shares per thread (at most 255),
// handed out one at a time, so a thread that the machine holds back does
// not hold back the rest. Memory: 5 bytes per item while it runs (its
// share, then its index in the share order). The result never depends on
// the number of threads.

#include "app/table/WorkTeam.h"

#include <omp.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace hash_shares {

// The share (0..shares-1) of a hash: its top 16 bits scaled.
inline int shareOf(uint64_t h, int shares) { return int(((h >> 48) * uint64_t(shares)) >> 16); }

// Items 0..count-1 (count below 2^32) of shares shareAt[i] (below `shares`,
// or kNoShare: left out) in share order: *order gets share 0's items, then
// share 1's..., each share's in increasing index, and (*start)[s] is where
// share s begins ((*start)[shares]: the end). On the team's threads, part
// by part of the items; the result never depends on them. Memory: 4 bytes
// per item.
constexpr uint8_t kNoShare = 255;
void sortByShare(const uint8_t* shareAt, size_t count, int shares, WorkTeam& team, std::vector<uint32_t>* order,
                 std::vector<size_t>* start);

// The same, in one pass fewer: shareOf(i) gives item i's share (or
// kNoShare), which is written to shareAt[i] in the pass that counts the
// items of each share. shareOf is called once per item, in increasing i
// within each part of kSharePart items (i / kSharePart), each part on one
// thread.
constexpr size_t kSharePart = size_t(1) << 15;
template <class ShareOf>
void sortByShareOf(ShareOf shareOf, uint8_t* shareAt, size_t count, int shares, WorkTeam& team,
                   std::vector<uint32_t>* order, std::vector<size_t>* start);
// Where each part's items of each share go, from the counts per part
// (`parts` rows of `shares` counts, overwritten), and the items in share order.
void placeByShare(const uint8_t* shareAt, size_t count, int shares, WorkTeam& team, std::vector<size_t>& at,
                  std::vector<uint32_t>* order, std::vector<size_t>* start);

template <class ShareOf>
void sortByShareOf(ShareOf shareOf, uint8_t* shareAt, size_t count, int shares, WorkTeam& team,
                   std::vector<uint32_t>* order, std::vector<size_t>* start)
{
    const size_t parts = (count + kSharePart - 1) / kSharePart;
    const size_t width = size_t(shares);
    std::vector<size_t> at(parts * width, 0);
    team.run(parts, [&](size_t p) {
        size_t* counts = &at[p * width];
        for (size_t i = p * kSharePart; i < std::min(count, (p + 1) * kSharePart); ++i) {
            const uint8_t s = shareOf(i);
            shareAt[i] = s;
            if (s != kNoShare)
                ++counts[s];
        }
    });
    placeByShare(shareAt, count, shares, team, at, order, start);
}

// The host's thread count, taken when the process starts (the operator
// may lower OpenMP's for its own loop).
int hostThreads();

// The threads for work on `count` items: `threads` (0: hostThreads()),
// but one for a small table, which starts no thread at all.
inline int threadsFor(size_t count, int threads)
{
    constexpr size_t kSerialBelow = size_t(1) << 16;
    return count < kSerialBelow ? 1 : std::max(1, threads > 0 ? threads : hostThreads());
}

// Calls start(shares) with the number of shares, then runs
// shareWork(share, visitAll) for every share, where visitAll(visit) calls
// visit(i) for each item i < count of that share, in increasing i.
// hashAt(i) is item i's hash; threads as threadsFor says.
template <class HashAt, class ShareWork, class Start>
void run(size_t count, int threads, HashAt hashAt, ShareWork shareWork, Start start)
{
    threads = threadsFor(count, threads);
    const int shares = std::min(255, 4 * threads);
    start(shares);
    // Items in windows of at most 2^32, so that an index takes 4 bytes.
    constexpr size_t kWindow = size_t(1) << 32;
    constexpr size_t kBlock = size_t(1) << 16;
    for (size_t base = 0; base < count; base += kWindow) {
        const size_t n = std::min(kWindow, count - base);
        const size_t blocks = (n + kBlock - 1) / kBlock;
        // Each block's share bytes and its count per share, then where each
        // block's items of each share start: a counting sort by share that
        // keeps the items of a share in increasing index.
        std::vector<uint8_t> share(n);
        std::vector<uint32_t> counts(blocks * size_t(shares), 0);
#pragma omp parallel for num_threads(threads) schedule(dynamic, 1)
        for (size_t b = 0; b < blocks; ++b) {
            uint32_t* blockCounts = &counts[b * size_t(shares)];
            for (size_t i = b * kBlock; i < std::min(n, (b + 1) * kBlock); ++i) {
                share[i] = uint8_t(shareOf(hashAt(base + i), shares));
                ++blockCounts[share[i]];
            }
        }
        // Share-major order: all of share 0's items (block by block), then share 1's...
        std::vector<uint32_t> at(blocks * size_t(shares));
        std::vector<size_t> shareStart(size_t(shares) + 1, 0);
        size_t next = 0;
        for (int s = 0; s < shares; ++s) {
            shareStart[size_t(s)] = next;
            for (size_t b = 0; b < blocks; ++b) {
                at[b * size_t(shares) + size_t(s)] = uint32_t(next);
                next += counts[b * size_t(shares) + size_t(s)];
            }
        }
        shareStart[size_t(shares)] = next;
        counts.clear();
        counts.shrink_to_fit();
        std::vector<uint32_t> order(n);
#pragma omp parallel for num_threads(threads) schedule(dynamic, 1)
        for (size_t b = 0; b < blocks; ++b) {
            uint32_t* to = &at[b * size_t(shares)];
            for (size_t i = b * kBlock; i < std::min(n, (b + 1) * kBlock); ++i)
                order[to[share[i]]++] = uint32_t(i);
        }
        share.clear();
        share.shrink_to_fit();
#pragma omp parallel for num_threads(threads) schedule(dynamic, 1)
        for (int s = 0; s < shares; ++s)
            shareWork(s, [&order, &shareStart, base, s](auto visit) {
                for (size_t k = shareStart[size_t(s)]; k < shareStart[size_t(s) + 1]; ++k)
                    visit(base + order[k]);
            });
    }
}

}  // namespace hash_shares
