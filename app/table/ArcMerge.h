#pragma once
// ArcMerge: the rows of a call table folded into one arc per unordered node
// pair {A, B} before the operator sees them (sna run --merge RULE).
//
// Rules: sum adds the weights in input order (the first row's weight, plus
// the second's, plus the third's...: the same table gives the same bits),
// max and min keep the largest and the smallest, count makes the weight the
// number of rows, first keeps the first row's weight. Rows reach the merge
// already accepted (weight above 0, a number) and without self-loops.
//
// Pairs are kept in the order of their first rows, each as (lower node,
// higher node): the operator's graph is undirected, so a pair fed either
// way gives the same graph, and a table without repeated pairs is fed in
// its own order.
//
// Memory: 16 bytes per pair (the pair, the weight) plus the hash index
// (HashIndex: 5.7 to 11.4 bytes per pair); nothing per row. Cost: one hash
// look-up per row.

#include "app/table/ChunkedArray.h"
#include "app/table/HashIndex.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

enum class MergeRule { Sum, Max, Min, Count, First };

// "sum", "max", "min", "count" or "first"; false for anything else.
bool parseMergeRule(std::string_view name, MergeRule* rule);

class ArcMerge {
public:
    explicit ArcMerge(MergeRule rule) : rule_(rule) {}

    // One row's arc a-b (a != b) of weight w (> 0). True when it starts a
    // new pair, false when it is merged into an earlier one.
    bool add(uint32_t a, uint32_t b, double w);

    // Look-ahead for a batch of rows (stage 1, then stage 2, then add):
    // fetches what add will read into the cache.
    void prefetch(uint32_t a, uint32_t b) const { index_.prefetch(hash_index::mix(key(a, b))); }
    void prefetchEntry(uint32_t a, uint32_t b) const
    {
        const int64_t e = index_.firstEntry(hash_index::mix(key(a, b)));
        if (e >= 0) {
            __builtin_prefetch(&keys_[size_t(e)]);
            __builtin_prefetch(&weights_[size_t(e)]);
        }
    }

    size_t pairs() const { return keys_.size(); }
    // Pair i, in the order of first rows: its lower and higher node, weight.
    uint32_t lower(size_t i) const { return uint32_t(keys_[i] >> 32); }
    uint32_t higher(size_t i) const { return uint32_t(keys_[i]); }
    double weight(size_t i) const { return weights_[i]; }

    // Frees everything.
    void clear();
    size_t memoryBytes() const;

private:
    // The unordered pair as one key: lower node, higher node.
    static uint64_t key(uint32_t a, uint32_t b) { return (uint64_t(std::min(a, b)) << 32) | std::max(a, b); }

    MergeRule rule_;
    ChunkedArray<uint64_t> keys_;
    ChunkedArray<double> weights_;
    HashIndex index_;
};
