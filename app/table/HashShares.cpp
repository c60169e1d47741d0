/*
 * Sorts item indices by share with a parallel counting sort over fixed parts of the items.
 * sortByShare counts each part's items per share, and placeByShare turns those counts into write
 * positions and fills the order. Both passes must cut the items into the same parts, since row p
 * of the counts describes the items that part p later places.
 */
#include "app/table/HashShares.h"

namespace {
const int kStartThreads = omp_get_max_threads();
}  // namespace

int hash_shares::hostThreads() { return kStartThreads; }

void hash_shares::sortByShare(const uint8_t* shareAt, size_t count, int shares, WorkTeam& team,
                              std::vector<uint32_t>* order, std::vector<size_t>* start)
{
    // Parts of the items: each part's count per share, then where each
    // part's items of each share go (share-major, part by part).
    constexpr size_t kPart = kSharePart;
    const size_t parts = (count + kPart - 1) / kPart;
    const size_t width = size_t(shares);
    std::vector<size_t> at(parts * width, 0);
    team.run(parts, [&](size_t p) {
        size_t* counts = &at[p * width];
        for (size_t i = p * kPart; i < std::min(count, (p + 1) * kPart); ++i)
            if (shareAt[i] != kNoShare)
                ++counts[shareAt[i]];
    });
    placeByShare(shareAt, count, shares, team, at, order, start);
}

void hash_shares::placeByShare(const uint8_t* shareAt, size_t count, int shares, WorkTeam& team,
                               std::vector<size_t>& at, std::vector<uint32_t>* order, std::vector<size_t>* start)
{
    constexpr size_t kPart = kSharePart;
    const size_t parts = (count + kPart - 1) / kPart;
    const size_t width = size_t(shares);
    start->assign(width + 1, 0);
    size_t next = 0;
    // Within a share the earlier parts get the earlier positions, which keeps its indices
    // increasing. If two parts hold 2 and 3 items of share 0, they write from 0 and 2, and share 1
    // begins at 5.
    for (size_t s = 0; s < width; ++s) {
        (*start)[s] = next;
        for (size_t p = 0; p < parts; ++p) {
            const size_t c = at[p * width + s];
            at[p * width + s] = next;
            next += c;
        }
    }
    (*start)[width] = next;
    order->resize(next);
    uint32_t* to = order->data();
    team.run(parts, [&](size_t p) {
        // Each part advances its own row of positions, so the threads write disjoint places
        // without a lock.
        size_t* place = &at[p * width];
        for (size_t i = p * kPart; i < std::min(count, (p + 1) * kPart); ++i)
            if (shareAt[i] != kNoShare)
                to[place[shareAt[i]]++] = uint32_t(i);
    });
}
