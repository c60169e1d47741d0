#pragma once
// HashIndex: an open-addressing index over entries that live elsewhere (an
// array of keys), for the tables sna builds while it reads an input: the
// identifiers of IdentifierMap as they come (its mix also hashes the
// shares of HashShares and the node pairs of ArcMerge).
//
// A slot holds an entry's index plus one (0: empty); a key is found by
// linear probing from its hash, comparing the entries the slots name. The
// slot count is a power of two kept at least 10/7 of the entry count, so
// the index costs 4 bytes a slot, 5.7 to 11.4 bytes per entry. Growing
// frees the old slots before it allocates the new ones and puts every entry
// back from its key (the caller's hash of entry i), so the index never
// holds two copies of itself.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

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
        size_t mask = slots_.size() - 1;
        for (size_t s = size_t(h) & mask;; s = (s + 1) & mask) {
            const uint32_t slot = slots_[s];
            if (slot == 0) {
                slots_[s] = next + 1;
                *inserted = true;
                return next;
            }
            if (equal(slot - 1)) {
                *inserted = false;
                return slot - 1;
            }
        }
    }

    // The entry found from hash h whose key matches, or -1.
    template <class Equal>
    int64_t find(uint64_t h, Equal equal) const
    {
        if (slots_.empty())
            return -1;
        const size_t mask = slots_.size() - 1;
        for (size_t s = size_t(h) & mask;; s = (s + 1) & mask) {
            const uint32_t slot = slots_[s];
            if (slot == 0)
                return -1;
            if (equal(slot - 1))
                return int64_t(slot - 1);
        }
    }

    // Look-ahead for a batch of keys: prefetch() asks for the slot of hash h
    // to be fetched into the cache; firstEntry() then reads it (the entry it
    // names, -1 when empty), so that the caller can prefetch that entry's
    // key. Neither changes anything: the look-up itself is findOrInsert.
    void prefetch(uint64_t h) const
    {
        if (!slots_.empty())
            __builtin_prefetch(&slots_[size_t(h) & (slots_.size() - 1)]);
    }
    int64_t firstEntry(uint64_t h) const
    {
        return slots_.empty() ? -1 : int64_t(slots_[size_t(h) & (slots_.size() - 1)]) - 1;
    }

    // Rebuilds the slots for `entries` entries from their hashes, with room
    // for at least `room` entries.
    template <class Rehash>
    void rebuild(uint32_t entries, Rehash rehash, size_t room = 0)
    {
        slots_.clear();
        slots_.shrink_to_fit();
        room = std::max(room, size_t(entries) + 1);
        size_t capacity = 16;
        while (capacity * 7 / 10 < room)
            capacity *= 2;
        slots_.assign(capacity, 0);
        limit_ = capacity * 7 / 10;
        const size_t mask = capacity - 1;
        for (uint32_t i = 0; i < entries; ++i) {
            size_t s = size_t(rehash(i)) & mask;
            while (slots_[s] != 0)
                s = (s + 1) & mask;
            slots_[s] = i + 1;
        }
    }

    void clear()
    {
        slots_.clear();
        slots_.shrink_to_fit();
        limit_ = 0;
    }

    size_t memoryBytes() const { return slots_.capacity() * sizeof(uint32_t); }

private:
    // Doubles the slots: the load stays between 0.35 and 0.7.
    template <class Rehash>
    void grow(uint32_t entries, Rehash rehash)
    {
        rebuild(entries, rehash, slots_.empty() ? 0 : slots_.size() * 7 / 5);
    }

    std::vector<uint32_t> slots_;
    size_t limit_ = 0;  // entries the slots take before they grow
};
