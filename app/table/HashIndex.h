#pragma once
// HashIndex: an open-addressing index over entries that live elsewhere (an
// array of keys), for the tables sna builds while it reads an input: the
// identifiers of IdentifierMap and the node pairs of ArcMerge as they come
// (its mix also hashes the shares of HashShares).
//
// A slot is 32 bits: the entry's index plus one in its low bits (0: empty)
// and, in the bits that the slot count leaves free, a tag of the key's hash,
// so that a probe reads an entry's key only when the tags match. A key is
// found by linear probing from its home slot (the hash's low 32 bits scaled
// to the slot count, which need not be a power of two), comparing the
// entries the slots name. The index doubles when it is 4/5 full, so its
// load stays between 0.4 and 0.8 and it costs 5 to 10 bytes per entry (a
// growth by a quarter, 5 to 6.25 bytes, measured 1.2x slower on a merge of
// 10M rows: five times the rehashing). Growing frees the old slots before it allocates the new ones and
// puts every entry back from its key (the caller's hash of entry i, asked
// for from several threads at once on a large index), so the index never
// holds two copies of itself. The slots' layout may differ from run to
// run; what the index finds never does.

#include "app/table/HashShares.h"
#include "app/table/SystemPages.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace hash_index {
// A 64-bit mix (splitmix64's finaliser): every input bit moves every
// output bit, so near keys spread over the slots.
inline uint64_t mix(uint64_t x)
{
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ull;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebull;
    x ^= x >> 31;
    return x;
}
}  // namespace hash_index

class HashIndex {
public:
    // alone: the index of one share, grown on the thread that uses it
    // (whatever thread that is); otherwise a large growth uses all threads.
    explicit HashIndex(bool alone = false) : alone_(alone) {}

    // The entry whose key matches (equal(i) true for entry i), found from
    // hash h; when there is none, entry `next` (the index the caller gives
    // the new key) is recorded and returned with *inserted set. Before it
    // inserts, the index grows when it must, with rehash(i) giving the hash
    // of each of the `next` entries already recorded.
    template <class Equal, class Rehash>
    uint32_t findOrInsert(uint64_t h, uint32_t next, Equal equal, Rehash rehash, bool* inserted)
    {
        if (size_t(next) + 1 > limit_)
            grow(next, rehash);
        const uint32_t tag = tagOf(h);
        for (size_t s = home(h);; s = after(s)) {
            const uint32_t slot = slots_[s];
            if (slot == 0) {
                slots_[s] = packed(next, tag);
                *inserted = true;
                return next;
            }
            if (tagIn(slot) == tag && equal(entryIn(slot))) {
                *inserted = false;
                return entryIn(slot);
            }
        }
    }

    // The entry found from hash h whose key matches, or -1.
    template <class Equal>
    int64_t find(uint64_t h, Equal equal) const
    {
        if (slots_.empty())
            return -1;
        const uint32_t tag = tagOf(h);
        for (size_t s = home(h);; s = after(s)) {
            const uint32_t slot = slots_[s];
            if (slot == 0)
                return -1;
            if (tagIn(slot) == tag && equal(entryIn(slot)))
                return int64_t(entryIn(slot));
        }
    }

    // Look-ahead for a batch of keys: prefetch() asks for the home slot of
    // hash h to be fetched into the cache; firstEntry() then reads it (the
    // entry it names when its tag matches, -1 otherwise), so that the caller
    // can prefetch that entry's key. Neither changes anything: the look-up
    // itself is findOrInsert.
    void prefetch(uint64_t h) const
    {
        if (!slots_.empty())
            __builtin_prefetch(&slots_[home(h)]);
    }
    int64_t firstEntry(uint64_t h) const
    {
        if (slots_.empty())
            return -1;
        const uint32_t slot = slots_[home(h)];
        return slot != 0 && tagIn(slot) == tagOf(h) ? int64_t(entryIn(slot)) : -1;
    }

    // Makes room for `entries` entries in all before the next grows, for a
    // caller that inserts a batch; rehash as for findOrInsert, `recorded`
    // entries recorded so far.
    template <class Rehash>
    void reserve(size_t entries, uint32_t recorded, Rehash rehash)
    {
        if (entries > limit_)
            rebuild(recorded, rehash, std::max(entries, grownRoom()));
    }

    // Rebuilds the slots for `entries` entries from their hashes, with room
    // for at least `room` entries.
    template <class Rehash>
    void rebuild(uint32_t entries, Rehash rehash, size_t room = 0)
    {
        slots_.reset();
        room = std::max(room, size_t(entries) + 1);
        // Slot counts in whole cache lines, at most 2^32.
        constexpr size_t kLine = 16, kMost = size_t(1) << 32;
        size_t capacity = std::min(kMost, std::max<size_t>(1024, (room * 5 / 4 + kLine) / kLine * kLine));
        slots_ = PageArray<uint32_t>(capacity);  // zeroed: every slot empty
        limit_ = capacity == kMost ? kMost - 1 : capacity * 4 / 5;
        entryBits_ = unsigned(std::bit_width(uint64_t(limit_)));
        // A slot is claimed by compare-and-swap: threads placing entries in
        // one run of slots take the free slots in any order.
        // One thread inside another parallel region (a share's own index).
        const int threads = alone_ || omp_in_parallel() ? 1 : hash_shares::threadsFor(entries, 0);
        const auto place = [&](size_t i) {
            const uint64_t h = rehash(uint32_t(i));
            const uint32_t slot = packed(uint32_t(i), tagOf(h));
            for (size_t s = home(h);; s = after(s)) {
                uint32_t empty = 0;
                if (std::atomic_ref<uint32_t>(slots_[s]).compare_exchange_strong(empty, slot,
                                                                                  std::memory_order_relaxed))
                    break;
            }
        };
        // One thread opens no parallel region: on a thread of the host's own
        // teams that would make the runtime a team of its own (and a runtime
        // that cannot allocate one ends the process).
        if (threads == 1) {
            for (size_t i = 0; i < entries; ++i)
                place(i);
            return;
        }
#pragma omp parallel for num_threads(threads) schedule(dynamic, 65536)
        for (size_t i = 0; i < entries; ++i)
            place(i);
    }

    void clear()
    {
        slots_.reset();
        limit_ = 0;
    }

    size_t memoryBytes() const { return slots_.size() * sizeof(uint32_t); }

private:
    // The home slot from the hash's low 32 bits, the tag from the bits above
    // them: the top bits choose a share (HashShares), so they are the same
    // all over a share's index.
    size_t home(uint64_t h) const { return size_t((uint64_t(uint32_t(h)) * uint64_t(slots_.size())) >> 32); }
    size_t after(size_t s) const { return s + 1 == slots_.size() ? 0 : s + 1; }
    // The tag: the hash's bits from bit 32 on that the slot has room for.
    uint32_t tagOf(uint64_t h) const { return uint32_t((h >> 32) & ((uint64_t(1) << (32 - entryBits_)) - 1)); }
    uint32_t tagIn(uint32_t slot) const { return uint32_t(uint64_t(slot) >> entryBits_); }
    uint32_t entryIn(uint32_t slot) const { return uint32_t(slot & ((uint64_t(1) << entryBits_) - 1)) - 1; }
    uint32_t packed(uint32_t entry, uint32_t tag) const { return uint32_t((uint64_t(tag) << entryBits_) | (entry + 1)); }

    size_t grownRoom() const { return slots_.empty() ? 0 : slots_.size() * 2 * 4 / 5; }
    // Doubles the slots: the load stays between 0.4 and 0.8.
    template <class Rehash>
    void grow(uint32_t entries, Rehash rehash)
    {
        rebuild(entries, rehash, grownRoom());
    }

    PageArray<uint32_t> slots_;  // pages of their own: a growth gives the old ones back
    size_t limit_ = 0;        // entries the slots take before they grow
    unsigned entryBits_ = 0;  // low bits of a slot that hold the entry plus one
    bool alone_ = false;
};
