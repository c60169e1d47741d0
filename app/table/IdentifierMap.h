#pragma once
// IdentifierMap: the user's node identifiers and the dense node numbers 0..D-1
// that sna feeds to the operators in their place (sna run --ids dense).
//
// An identifier is the text of a node cell without the ASCII blanks around
// it (the blanks a key may carry), at least 1 and at most kMaxLength bytes.
// While every identifier of the table is a decimal integer written without
// sign and without leading zeros, of up to 64 bits (33612345678, 0,
// 18446744073709551615), identifiers are kept as their values and numbered
// in numeric order; the first identifier that is not (a name, +33..., 007)
// turns the whole table into text identifiers numbered in the byte order of
// their texts (every identifier seen so far becomes its decimal text). So
// the numbering never depends on the order of the rows, and the text written
// back is the identifier as the table holds it. (--ids auto reads a cell by
// classifyDigits instead: digits with leading zeros are their number, 007 is
// 7, written back as 7, as the operator would read the key.)
//
// Use: add() every identifier while the table is read (it gives the
// identifier's first-seen index: 0 for the first new identifier, 1 for the
// next...), finish() once, then dense() maps first-seen indices to dense
// numbers while the arcs are fed, and text(), write() and find() translate
// between dense numbers and identifiers for the rest of the run.
//
// Memory: while reading, 8 bytes per identifier (its value, or where its
// text is) plus the text of text identifiers plus the hash index (HashIndex:
// 5 to 10 bytes per identifier); finish() frees the index and sorts
// through a scratch of 16 bytes per identifier, then keeps 8 bytes per
// identifier (plus the texts) and the first-seen table of 4 bytes per
// identifier until releaseFirstSeen(). After that the map holds 8 bytes per
// identifier plus the texts of text identifiers. Cost: add is one hash look-up;
// finish is one sort of D entries (in parallel); find is a bisection.

#include "app/table/ChunkedArray.h"
#include "app/table/HashIndex.h"
#include "app/table/HashShares.h"
#include "app/table/KeyText.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class IdentifierMap : public KeyText {
public:
    static constexpr size_t kMaxLength = 65535;

    // A node cell read as an identifier.
    struct Cell {
        std::string_view text;  // without the blanks around it
        bool number = false;    // a decimal integer without sign or leading zero (classifyDigits:
                                // leading zeros allowed), up to 64 bits
        uint64_t value = 0;     // its value when number
    };
    static Cell classify(std::string_view cell);
    // classify, except that digits with leading zeros are the number they
    // write (007 is 7, 00 is 0): a node cell as --ids auto reads it, which
    // is how the operator reads a key.
    static Cell classifyDigits(std::string_view cell);
    // A number that classifyDigits read from digits with leading zeros.
    static bool hasLeadingZeros(const Cell& cell) { return cell.number && cell.text.size() > 1 && cell.text[0] == '0'; }
    // An identifier holds 1 to kMaxLength bytes.
    static bool valid(const Cell& cell) { return !cell.text.empty() && cell.text.size() <= kMaxLength; }

    // ---- while the table is read -------------------------------------------
    // The first-seen index of a valid identifier, recorded when new.
    uint32_t add(const Cell& cell);
    // Look-ahead for a batch of number identifiers (stage 1, then stage 2,
    // then add): fetches what add will read into the cache.
    void prefetchNumber(uint64_t value) const { index_.prefetch(hash_index::mix(value)); }
    void prefetchNumberEntry(uint64_t value) const
    {
        const int64_t e = index_.firstEntry(hash_index::mix(value));
        if (e >= 0)
            __builtin_prefetch(&entries_[size_t(e)]);
    }
    size_t size() const { return size_; }
    // True while every identifier is a number (see above).
    bool numeric() const { return numeric_; }
    // The largest value among number identifiers (0 when none).
    uint64_t largestValue() const { return largest_; }

    // ---- numbering -----------------------------------------------------------
    // Numbers the identifiers 0..D-1 in ascending order; after numberBlock
    // on the team's threads, when one is given.
    void finish(WorkTeam* team = nullptr);

    // ---- numbering number identifiers block by block on all threads --------
    // The other way to fill the map (on an empty map, while every identifier
    // is a number): the `count` values of each block are replaced in place
    // by their provisional numbers, the same number for the same value in
    // every block, distinct numbers for distinct values, below 2^32 (while
    // each share holds fewer than 2^32 / shares identifiers). Each share of
    // the hash values (HashShares) keeps its values in the order they come,
    // with a HashIndex, on one thread; a value's number is its place in its
    // share times the share count plus the share. finish() then numbers
    // the identifiers 0..D-1 in ascending order and dense() takes a
    // provisional number. On the team's threads; the numbers never depend
    // on them. Memory: 8 bytes per identifier plus its share's index (5 to
    // 10 bytes), and 5 bytes per value of the block while it is numbered.
    void numberBlock(uint64_t* values, size_t count, WorkTeam& team);
    bool numberingBlocks() const { return !blockShares_.empty(); }
    // Leaves the block numbering for the first-seen one (add), the
    // identifiers recorded in the order of their provisional numbers;
    // returns each provisional number's first-seen index.
    std::vector<uint32_t> leaveBlocks();
    // The numbers that dense() takes: first-seen indices, or provisional
    // numbers (some of which name no identifier) after numberBlock.
    size_t numbered() const { return dense_.size(); }
    // The dense number of the identifier with this first-seen index.
    uint32_t dense(uint32_t firstSeen) const { return dense_[firstSeen]; }
    // Drops the first-seen table once the arcs are fed.
    void releaseFirstSeen();

    // ---- after finish ----------------------------------------------------------
    // The dense number of an identifier (a cell's text, blanks allowed
    // around it, read by classify or, after readDigitsAsNumbers, by
    // classifyDigits), -1 when it is no identifier of the table.
    int64_t find(std::string_view cell) const;
    void readDigitsAsNumbers() { digitsAsNumbers_ = true; }
    // The value of a dense number's identifier, in a numeric map.
    uint64_t number(uint32_t dense) const { return sorted_[dense]; }
    // The identifier of a dense number, as the table holds it.
    std::string text(uint32_t dense) const;

    // KeyText: an output cell of a dense number holds its identifier.
    size_t cellRoom() const override;
    char* write(char* out, uint32_t dense, char delimiter) const override;

    // Bytes held now.
    size_t memoryBytes() const;

private:
    bool digitsAsNumbers_ = false;  // find() reads its cell by classifyDigits
    // One share of the block numbering: its values in the order they came.
    struct BlockShare {
        ChunkedArray<uint64_t> values;
        HashIndex index{true};
        uint64_t largest = 0;
    };
    std::vector<BlockShare> blockShares_;
    // A block's values by share (HashShares::sortByShare), kept from block to block.
    std::vector<uint8_t> blockShareAt_;
    std::vector<uint32_t> blockItems_;
    std::vector<size_t> blockStart_;
    void releaseBlockScratch();
    // finish() after numberBlock.
    void sortBlockShares(WorkTeam& team);

    // The text of entry i of texts_ (text identifiers).
    std::string_view entryText(uint64_t entry) const;
    uint64_t storeText(std::string_view text);
    uint64_t textHash(std::string_view text) const;
    // Turns every number identifier into a text identifier.
    void becomeText();

    bool numeric_ = true;
    uint64_t largest_ = 0;
    size_t size_ = 0;
    size_t longest_ = 0;
    // First-seen order while reading, ascending order after finish: values
    // (numeric) or packed places of texts in the arena (text).
    ChunkedArray<uint64_t> entries_;
    std::vector<uint64_t> sorted_;
    HashIndex index_;
    // The texts, in blocks of kBlock bytes (an identifier never spans two).
    std::vector<std::unique_ptr<char[]>> blocks_;
    size_t blockUsed_ = 0;
    std::vector<uint32_t> dense_;
};
