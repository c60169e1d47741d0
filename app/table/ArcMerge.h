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
// How: rows are folded as they come, so they are never held. They are
// gathered in blocks of 2^16; a full block is folded on up to 4 threads,
// split into 16 shares by the pair's hash, each share visiting the block's
// rows of its pairs in input order, so the rows of one pair are folded by
// one thread, in input order, into the pair's first row. A share keeps each
// of its pairs once, at its first row, as its 64-bit key (lower << 32 |
// higher), its weight and the row's number, in a chunked array that grows
// without moving (ChunkedArray), found through a HashIndex of 32-bit slots.
// fold() merges the shares on the first rows' numbers into one array of
// (key, weight) in first-row order, freeing each share's chunks as it
// reads them. The share count is fixed, so the result never depends on
// the number of threads.
//
// Memory: 24 bytes per pair plus the shares' indexes of 5 to 10 bytes per
// pair (load 0.4 to 0.8), and 24 bytes per row of one block (1.5 MB); fold()
// turns them into 16 bytes per pair (at most 24 per pair while it runs).
// Cost: one hash look-up per row, spread over the threads, and one merge of
// the shares' pairs.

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
        block_.push_back(Row{keyOf(a, b), rule_ == MergeRule::Count ? 1.0 : w});
        if (block_.size() == kBlockRows)
            foldBlock();
    }
    // Renumbers the nodes of the pairs: node n becomes to(n) (distinct nodes
    // stay distinct), each pair again as (lower, higher). While adding (a
    // caller whose numbering changes) the pairs are shared out again by
    // their new keys; after fold they are renumbered on all threads.
    template <class To>
    void renumber(To to);
    // Rows added so far.
    size_t rows() const { return rows_ + block_.size(); }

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
    void clear();
    size_t memoryBytes() const;

private:
    // A row of the block, and a pair as fold() leaves it: its key and weight.
    struct Row {
        uint64_t key;
        double w;
    };
    // A pair as a share keeps it: its key, its weight, its first row's number.
    struct Entry {
        uint64_t key;
        double w;
        uint64_t firstRow;
    };
    struct Share {
        ChunkedArray<Entry> entries;
        HashIndex index;
    };
    static constexpr int kShares = 16;
    static constexpr int kThreads = 4;
    static constexpr size_t kBlockRows = size_t(1) << 16;

    static uint64_t keyOf(uint32_t a, uint32_t b) { return (uint64_t(std::min(a, b)) << 32) | std::max(a, b); }
    void foldBlock();
    // Calls put(entry) for every pair of the shares, in first-row order,
    // freeing the shares' chunks as they are read.
    template <class Put>
    void drainShares(Put put);
    // Puts entries (in first-row order) into their shares, with their indexes.
    void shareOut(ChunkedArray<Entry>& entries);

    MergeRule rule_;
    std::vector<Row> block_;
    std::vector<Share> shares_ = std::vector<Share>(kShares);
    ChunkedArray<Row> pairs_;
    size_t rows_ = 0;
    bool folded_ = false;  // fold() has ended the adding
};

template <class To>
void ArcMerge::renumber(To to)
{
    if (!folded_) {
        foldBlock();
        ChunkedArray<Entry> entries;
        drainShares([&](const Entry& e) {
            entries.push_back(Entry{keyOf(to(uint32_t(e.key >> 32)), to(uint32_t(e.key))), e.w, e.firstRow});
        });
        shareOut(entries);
        return;
    }
    const size_t n = pairs_.size();
#pragma omp parallel for num_threads(hash_shares::threadsFor(n, 0)) schedule(dynamic, 65536)
    for (size_t i = 0; i < n; ++i)
        pairs_[i].key = keyOf(to(lower(i)), to(higher(i)));
}

template <class Put>
void ArcMerge::drainShares(Put put)
{
    size_t at[kShares] = {};
    for (;;) {
        int next = -1;
        uint64_t first = ~uint64_t(0);
        for (int s = 0; s < kShares; ++s)
            if (at[s] < shares_[size_t(s)].entries.size() && shares_[size_t(s)].entries[at[s]].firstRow < first) {
                next = s;
                first = shares_[size_t(s)].entries[at[s]].firstRow;
            }
        if (next < 0)
            break;
        ChunkedArray<Entry>& entries = shares_[size_t(next)].entries;
        put(entries[at[next]]);
        if ((++at[next] & (ChunkedArray<Entry>::kChunk - 1)) == 0)
            entries.releaseBelow(at[next]);
    }
    for (Share& share : shares_) {
        share.entries.clear();
        share.index.clear();
    }
}
