#pragma once
// RmatTable: the R-MAT arc table of one RmatSpec, generated in memory for
// the sources that hand it out (RmatArcSource, RmatCommunitySource).
//
// The rows are exactly those of reference::generateRmat(seed, scale,
// edgeFactor), in its order: the same draw (reference::drawRmatKeys), the
// same deduplication of unordered pairs, the same scatter of the vertex
// numbers over identifiers 1 + 4 * perm[x] + (x & 3), the same weights
// 1..100 in ascending pair order and the same final shuffle, all from one
// stream of std::mt19937_64's numbers in the same sequence of calls (from
// MersenneTwister64, whose discard is fast). What differs is the memory
// and the sort:
// - each drawn pair is kept as one 64-bit key (u << scale) | v, u < v,
//   whose order is that of the reference's (u << 32) | v; the draws run in
//   slices on all cores, each from a copy of the generator at its slice's
//   start (drawKeys);
// - the keys are sorted by a least-significant-digit radix sort on all
//   cores (11-bit digits over the 2 * scale bits of a key), with a buffer
//   of the keys' size that lives only during the sort: 16 bytes per draw at
//   that moment, before any row is handed out;
// - after the deduplication each key takes its weight in its low 7 bits
//   ((u << scale | v) << 7 | weight - 1, which fits 64 bits for scale 28),
//   and std::shuffle moves these words as the reference moves its arcs
//   (the shuffle's swaps depend only on the length and the generator);
// so while the rows are handed out the table holds 8 bytes per draw plus
// the scatter's 4 bytes per vertex.
//
// With nodes wanted, the generation also marks every identifier that has an
// arc in a bitmap (one bit per identifier in 1..4 * 2^scale), which the
// community table walks in ascending order after the arcs are gone.
//
// Cost: the draw takes scale uniform values per draw; one thread walks the
// generator's stream (its state twists, about 1 ns a value) and the draws
// themselves run on every core the process may use, as does the sort; the
// weights and the shuffle are sequential (one stream).

#include "app/table/MersenneTwister64.h"
#include "app/table/RmatSpec.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class RmatTable {
public:
    // Vectors whose resize leaves the new words unwritten, so that the
    // threads that fill them touch their pages first, each its own part.
    template <class T>
    struct Unwritten : std::allocator<T> {
        template <class U>
        struct rebind {
            using other = Unwritten<U>;
        };
        template <class U>
        void construct(U* at) noexcept
        {
            ::new (static_cast<void*>(at)) U;
        }
    };
    using Words = std::vector<uint64_t, Unwritten<uint64_t>>;

    struct Arc {
        uint32_t a, b, weight;
    };

    explicit RmatTable(const RmatSpec& spec) : spec_(spec) {}
    const RmatSpec& spec() const { return spec_; }

    // Asks the generation to keep the bitmap of the node identifiers.
    void wantNodes() { wantNodes_ = true; }

    // A probe that the generation asks between its steps (on any thread):
    // once it answers true, the generation ends with a table of no arcs and
    // no nodes. None by default.
    void setStopProbe(std::function<bool()> stopped) { stopped_ = std::move(stopped); }

    // Generates the table; later calls do nothing.
    void generate();
    bool generated() const { return generated_; }

    // The arcs, in the order of reference::generateRmat, until releaseArcs.
    uint64_t arcCount() const { return arcCount_; }
    Arc arc(uint64_t i) const
    {
        const uint64_t word = words_[size_t(i)];
        const uint64_t pair = word >> 7;
        const uint64_t u = pair >> spec_.scale, v = pair & ((uint64_t(1) << spec_.scale) - 1);
        return {identifier(u), identifier(v), uint32_t(word & 127) + 1};
    }
    // Asks the cache for what arc(i) will read from the scatter.
    void prefetchArc(uint64_t i) const
    {
        const uint64_t pair = words_[size_t(i)] >> 7;
        __builtin_prefetch(&perm_[size_t(pair >> spec_.scale)]);
        __builtin_prefetch(&perm_[size_t(pair & ((uint64_t(1) << spec_.scale) - 1))]);
    }
    // Releases the arcs and the scatter (the node bitmap stays).
    void releaseArcs();

    // The identifiers with at least one arc (nodes wanted): the first one at
    // or above from, 0 when there is none.
    uint32_t nextNode(uint64_t from) const;
    // The largest identifier the scatter can give: 4 * 2^scale.
    uint64_t identifierRange() const { return uint64_t(4) << spec_.scale; }
    void releaseNodes();

    // The bytes of the blocks the table holds now.
    size_t heldBytes() const
    {
        return words_.capacity() * sizeof(uint64_t) + perm_.capacity() * sizeof(uint32_t) +
               nodes_.capacity() * sizeof(uint64_t);
    }

private:
    void drawKeys(MersenneTwister64& rng);
    bool stopAsked() const { return stopped_ && stopped_(); }
    // Ends a generation that was stopped: no arcs, no nodes.
    void abandon();
    std::function<bool()> stopped_;
    uint32_t identifier(uint64_t x) const { return uint32_t(1 + 4 * uint64_t(perm_[size_t(x)]) + (x & 3)); }
    void markNode(uint32_t id) { nodes_[(id - 1) >> 6] |= uint64_t(1) << ((id - 1) & 63); }

    RmatSpec spec_;
    bool wantNodes_ = false;
    bool generated_ = false;
    uint64_t arcCount_ = 0;
    Words words_;                   // one per arc: pair key and weight
    std::vector<uint32_t> perm_;    // the scatter, per vertex
    std::vector<uint64_t> nodes_;   // bit id - 1 is set for every node identifier
};
