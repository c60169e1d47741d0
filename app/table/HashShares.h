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

}  // namespace hash_shares
