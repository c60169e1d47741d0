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
// How: add() holds every row as (lower, higher, weight); fold() then folds
// them on all the host's threads, split by the pair's hash (HashShares):
// each share visits its rows in input order, so the rows of one pair are
// folded by one thread, in input order, into the pair's first row; the
// later rows are marked (weight 0, which no accepted row has) and a last
// pass keeps the first rows, in order. A share's table slot holds the
// first row's index and 24 bits of the pair's hash, so a probe reads a row
// only when those bits match. Sharing by hash needs no lock and gives the
// same bits on any number of threads.
//
// Memory: 16 bytes per row held, until fold() keeps 16 per pair; while it
// folds, one byte per row and the shares' tables of 8 bytes a slot (11.4
// to 22.8 bytes per pair). Cost: one hash look-up per row, spread over the
// threads, and one pass over the rows.

#include "app/table/ChunkedArray.h"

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

    // One row's arc a-b (a != b) of weight w (> 0), held until fold().
    void add(uint32_t a, uint32_t b, double w)
    {
        rows_.push_back(Row{std::min(a, b), std::max(a, b), rule_ == MergeRule::Count ? 1.0 : w});
    }
    size_t rows() const { return rows_.size(); }

    // Folds the rows held into their pairs, on `threads` threads (0: the
    // host's thread count); returns the number of rows folded into the
    // pair of an earlier row.
    size_t fold(int threads = 0);

    // After fold: the pairs, in the order of their first rows.
    size_t pairs() const { return rows_.size(); }
    uint32_t lower(size_t i) const { return rows_[i].lower; }
    uint32_t higher(size_t i) const { return rows_[i].higher; }
    double weight(size_t i) const { return rows_[i].w; }

    // Frees everything.
    void clear() { rows_.clear(); }
    size_t memoryBytes() const { return rows_.memoryBytes(); }

private:
    struct Row {
        uint32_t lower, higher;
        double w;
    };
    // Folds the rows of one share (HashShares), visited in input order.
    template <class VisitAll>
    void foldShare(VisitAll visitAll);

    MergeRule rule_;
    ChunkedArray<Row> rows_;
};
