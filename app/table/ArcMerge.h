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
// How: rows are folded as they come, on the caller's thread, so they are
// never held. Each pair is kept once, at its first row, as its 64-bit key
// (lower << 32 | higher) and its weight, in a chunked array that grows
// without moving (ChunkedArray); a HashIndex of 32-bit slots finds a row's
// pair, and a row of a new pair appends it. Rows are looked up in small
// batches, their slots and then their pairs fetched into the cache before
// the first of them is folded, in order. The fold is the same on any
// number of threads: only the index's growth uses several, and what it
// finds does not depend on them.
//
// Memory: 16 bytes per pair plus the index's 5 to 10 bytes per pair (load
// 0.4 to 0.8; a growth frees the old slots first, so the peak is 21 to 26
// bytes per pair, by where the pair count falls between two growths);
// fold() frees the index and leaves the 16 bytes per pair. Cost: one hash
// look-up per row.

#include "app/table/ChunkedArray.h"
#include "app/table/HashIndex.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

enum class MergeRule { Sum, Max, Min, Count, First };

// "sum", "max", "min", "count" or "first"; false for anything else.
bool parseMergeRule(std::string_view name, MergeRule* rule);

class ArcMerge {
public:
    explicit ArcMerge(MergeRule rule) : rule_(rule) {}

    // One row's arc a-b (a != b) of weight w (> 0), folded into its pair
    // (at the latest by fold()).
    void add(uint32_t a, uint32_t b, double w)
    {
        batch_[batched_++] = Row{keyOf(a, b), rule_ == MergeRule::Count ? 1.0 : w};
        if (batched_ == kBatch)
            foldBatch();
    }
    // Renumbers the nodes of the pairs: node n becomes to(n) (distinct nodes
    // stay distinct), each pair again as (lower, higher). While adding (a
    // caller whose numbering changes) the index is rebuilt; after fold the
    // pairs are renumbered on all threads.
    template <class To>
    void renumber(To to);
    // Rows added so far.
    size_t rows() const { return rows_ + batched_; }

    // Ends the adding: folds the last rows, frees the index and returns the
    // number of rows folded into the pair of an earlier row. The rows are
    // folded as they come, so the result is the same for every `threads`
    // (kept for callers that name a thread count).
    size_t fold(int threads = 0);

    // After fold: the pairs, in the order of their first rows.
    size_t pairs() const { return pairs_.size(); }
    uint32_t lower(size_t i) const { return uint32_t(pairs_[i].key >> 32); }
    uint32_t higher(size_t i) const { return uint32_t(pairs_[i].key); }
    double weight(size_t i) const { return pairs_[i].w; }

    // Frees everything.
    void clear()
    {
        pairs_.clear();
        index_.clear();
        batched_ = 0;
        folded_ = false;
    }
    size_t memoryBytes() const { return pairs_.memoryBytes() + index_.memoryBytes(); }

private:
    // A row as the batch holds it, and a pair as the array keeps it: its key and weight.
    struct Row {
        uint64_t key;
        double w;
    };
    static constexpr size_t kBatch = 32;
    void foldBatch();

    static uint64_t keyOf(uint32_t a, uint32_t b) { return (uint64_t(std::min(a, b)) << 32) | std::max(a, b); }
    void rebuildIndex();

    MergeRule rule_;
    ChunkedArray<Row> pairs_;
    HashIndex index_;
    Row batch_[kBatch];
    size_t batched_ = 0;
    size_t rows_ = 0;
    bool folded_ = false;  // fold() has ended the adding
};

template <class To>
void ArcMerge::renumber(To to)
{
    const bool adding = !folded_;
    if (adding)
        foldBatch();
    const size_t n = pairs_.size();
#pragma omp parallel for num_threads(adding ? 1 : hash_shares::threadsFor(n, 0)) schedule(dynamic, 65536)
    for (size_t i = 0; i < n; ++i)
        pairs_[i].key = keyOf(to(lower(i)), to(higher(i)));
    if (adding)
        rebuildIndex();
}
