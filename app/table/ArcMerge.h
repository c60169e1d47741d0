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
// look-up per row. ArcMergeShares (below) folds blocks of rows the same way
// on several threads.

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
    // Starts an empty merge from pairs folded elsewhere (ArcMergeShares),
    // given in the order of their first rows: pair(&a, &b, &w) gives each
    // of the n pairs in turn; `rows` rows went into them.
    template <class Pair>
    void start(size_t n, size_t rows, Pair pair);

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

template <class Pair>
void ArcMerge::start(size_t n, size_t rows, Pair pair)
{
    for (size_t i = 0; i < n; ++i) {
        uint32_t a = 0, b = 0;
        double w = 0;
        pair(&a, &b, &w);
        pairs_.push_back(Row{keyOf(a, b), w});
    }
    rows_ = rows;
    rebuildIndex();
}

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

// ArcMergeShares: the same fold for rows that come in blocks, on several
// threads: the rows of a block go to shares by the hash of their pair
// (HashShares), so that every row of a pair lands in the same share, and
// each share is folded by one thread, its rows in row order, block after
// block: a pair's weights are folded in input order, and the pairs and
// their weights are the same on any number of threads. Each share keeps
// its pairs in the order of their first rows (16 bytes each, ChunkedArray)
// with a HashIndex of its own; one byte per pair, in the order of their
// first rows, names its share, so the pairs are handed out in the order of
// their first rows as ArcMerge hands them out. Memory: 17 bytes per pair
// plus the indexes' 5 to 10 bytes per pair until fold(), and 14 bytes per
// row of the block being folded. Cost: one hash look-up per row, spread
// over the threads.
class ArcMergeShares {
public:
    // `shares` (1 to 254) fixes how the pairs are split for the whole fold.
    ArcMergeShares(MergeRule rule, int shares);

    // Folds the next `count` rows: row k is the arc nodes[2k] - nodes[2k+1]
    // (numbers below 2^32; equal numbers are a self-loop, dropped and
    // counted) of weight weights[k] (> 0). On the team's threads.
    void foldBlock(const uint64_t* nodes, const double* weights, size_t count, WorkTeam& team);
    // Rows folded (self-loops not counted) and self-loops dropped so far.
    size_t rows() const { return rows_; }
    size_t selfLoops() const { return selfLoops_; }

    // Ends the folding: frees the indexes and returns the number of rows
    // folded into the pair of an earlier row.
    size_t fold();
    // After fold: renumbers the nodes of the pairs on the team's threads
    // (node n becomes to(n), distinct nodes stay distinct), each pair again
    // as (lower, higher).
    template <class To>
    void renumber(To to, WorkTeam& team);
    size_t pairs() const { return order_.size(); }
    // After fold: the next pair in the order of their first rows (from the
    // first again after fold or renumber), as (lower, higher) and weight.
    void next(uint32_t* lower, uint32_t* higher, double* w)
    {
        const size_t s = order_[nextPair_++];
        const ChunkedArray<Row>& pairs = shares_[s].pairs;
        const size_t i = at_[s]++;
        // The shares are read as many streams at once, more than the
        // processor follows: each asks for its next line itself.
        if (i + kAhead < pairs.size())
            __builtin_prefetch(&pairs[i + kAhead]);
        const Row& row = pairs[i];
        *lower = uint32_t(row.key >> 32);
        *higher = uint32_t(row.key);
        *w = row.w;
    }

    // Frees everything.
    void clear();
    size_t memoryBytes() const;

private:
    struct Row {
        uint64_t key;
        double w;
    };
    struct Share {
        ChunkedArray<Row> pairs;
        HashIndex index{true};
    };
    static uint64_t keyOf(uint64_t a, uint64_t b) { return (std::min(a, b) << 32) | std::max(a, b); }
    static constexpr size_t kAhead = 8;  // pairs: two cache lines
    // Folds the rows items[0..n) of the block (increasing) into share.
    void foldShare(Share& share, const uint32_t* items, size_t n, const double* weights);
    void restart();

    MergeRule rule_;
    std::vector<Share> shares_;
    ChunkedArray<uint8_t> order_;  // each pair's share, in the order of their first rows
    size_t rows_ = 0, selfLoops_ = 0;
    // The block being folded: each row's key, share and whether it starts a pair.
    std::vector<uint64_t> keys_;
    std::vector<uint8_t> shareAt_, fresh_;
    std::vector<uint32_t> items_;
    std::vector<size_t> start_;
    // Handing out: the next pair, and each share's next pair.
    size_t nextPair_ = 0;
    std::vector<size_t> at_;
};

template <class To>
void ArcMergeShares::renumber(To to, WorkTeam& team)
{
    team.run(shares_.size(), [this, &to](size_t s) {
        ChunkedArray<Row>& pairs = shares_[s].pairs;
        for (size_t i = 0; i < pairs.size(); ++i)
            pairs[i].key = keyOf(to(uint32_t(pairs[i].key >> 32)), to(uint32_t(pairs[i].key)));
    });
    restart();
}
