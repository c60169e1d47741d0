#pragma once
// AutoIds: the --ids auto rule, and its decision taken before the run for an
// arc table that can be read twice.
//
// The rule: the identifiers are fed as they are (plain) when every node cell
// is an integer within maxNodeIdx, unless those integers are sparse: the
// largest at least 2^20 and at least 8 times the number of arcs. The plain
// loader's counter costs up to 4 bytes per value up to the largest
// identifier (measured: 3.5 at 64 values per node), the dense path holds 24
// bytes per arc and 10 more while it numbers them (measured: about 36 bytes
// per arc in all at 1M arcs); so plain is chosen whenever its counter costs
// no more than the dense path's rows would.
// Otherwise the host numbers the identifiers densely (ArcFeed). Either way
// the operator sees the same graph in the same node order.
//
// AutoIdsScan applies the rule to rows as ArcFeed reads them: a row whose
// node cell is no identifier or whose weight the operator rejects ends the
// table there; rows of weight 0 or NaN are dropped but their cells count for
// "an integer within maxNodeIdx"; the largest identifier and the number of
// arcs are those of the kept rows. A cell that is a key but not a plain
// number (007) makes the identifiers texts, which plain feeds as keys.
//
// A generated R-MAT table is decided from its spec (rmatIds).
//
// preScanIds reads a regular file's arc table once, identifier and weight
// columns only, on the calling thread, with the table reader (the same CSV
// rules), and stops as soon as the decision is dense. Its memory is the
// reader's buffer. A malformed line ends the scan: the decision is that of
// the rows before it, and the run itself then reports the fault.

#include "app/table/IdentifierMap.h"

#include <QString>

#include <cstdint>
#include <string_view>

class GlobalParameters;
struct ArcFeedSetup;
struct RmatSpec;
enum class IdsMode;

// Sparse integer identifiers: the plain counter (4 bytes per value up to
// largest) would cost more than the dense path's rows (over 32 bytes each).
bool sparseIdentifiers(uint64_t largest, uint64_t arcs);

class AutoIdsScan {
public:
    explicit AutoIdsScan(uint32_t maxNodeIdx) : maxNodeIdx_(maxNodeIdx) {}

    // One data row: its node cells and its weight as the operator reads it
    // (weightOk false: not a number). False when the row ends the table
    // (a cell that is no identifier, a weight that is no number or below 0).
    bool row(std::string_view a, std::string_view b, bool weightOk, double w);

    // False once a cell is no integer within maxNodeIdx: dense for sure.
    bool plainPossible() const { return plainOk_; }
    // The decision on the rows so far: true for plain.
    bool plain() const { return plainOk_ && (!numeric_ || !sparseIdentifiers(largest_, arcs_)); }

private:
    // Updates plainOk_ with a valid identifier cell.
    void check(const IdentifierMap::Cell& cell);

    uint32_t maxNodeIdx_;
    bool plainOk_ = true;
    bool numeric_ = true;  // every kept cell is a number (no sign, no leading zero)
    uint64_t largest_ = 0;
    uint64_t arcs_ = 0;
};

// --ids auto for the arc table at path (delimiter as the run reads it;
// setup's column names and maxNodeIdx, its ids and merge are not looked at):
// IdsMode::Plain when a pre-scan shows the rule keeps the identifiers as they
// are, IdsMode::Auto when it does not, when path is no regular file (standard
// input, a pipe, a FIFO: those are read once, by ArcFeed), when the table
// cannot be opened or lacks the columns, or when the run is stopped.
// Cost: one pass over the table's text.
IdsMode preScanIds(const QString& path, char delimiter, const ArcFeedSetup& setup, const GlobalParameters* run);

// --ids auto for a generated R-MAT table, without generating it: Plain when
// the operator's columns are the table's and its identifier range
// (1..4 * 2^scale) fits maxNodeIdx; Auto otherwise. Its identifiers fill at
// least one value in four, with EDGEFACTOR draws per vertex: the counter's
// 16 bytes per vertex cost less than the dense path's rows.
IdsMode rmatIds(const RmatSpec& spec, const ArcFeedSetup& setup);
