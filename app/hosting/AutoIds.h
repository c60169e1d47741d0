#pragma once
// AutoIds: the --ids auto rule, and its decision taken before the run for an
// arc table that can be read twice.
//
// The rule: the identifiers are fed as they are (plain) when every node cell
// is an integer within maxNodeIdx, unless those integers are sparse: the
// largest at least 2^20 and at least 8 times the number of arcs. The plain
// loader's counter costs up to 4 bytes per value up to the largest
// identifier (measured: 3.5 at 64 values per node) for the whole load; the
// dense path holds 16 bytes per arc until the arcs are fed, and 13 to 18
// bytes per identifier; so plain, the operator's own way, is chosen while
// its counter costs no more than twice the dense path's arcs.
// Otherwise the host numbers the identifiers densely (ArcFeed). Either way
// the operator sees the same graph in the same node order.
//
// AutoIdsScan applies the rule to rows as ArcFeed reads them: a row whose
// node cell is no identifier or whose weight the operator rejects ends the
// table there; rows of weight 0 or NaN are dropped but their cells count for
// "an integer within maxNodeIdx"; the largest identifier and the number of
// arcs are those of the kept rows. Digits with leading zeros are the number
// they write, as the operator reads a key (007 is 7,
// IdentifierMap::classifyDigits): so the rule, and the feed, see the graph
// that --ids plain would give the operator.
//
// A generated R-MAT table is decided from its spec (rmatIds).
//
// preScanIds reads a regular file's arc table once, identifier and weight
// columns only, with the table reader (the same CSV rules), and stops as
// soon as the decision is dense. A malformed line ends the scan: the
// decision is that of the rows before it, and the run itself then reports
// the fault. A large file is scanned on all cores: the reader's pipeline
// cuts the text into blocks at record boundaries, each worker splits a
// block and runs the rule over its rows into a scan of its own (stopping at
// the block's first ending row), and the calling thread merges the blocks'
// scans in file order up to the first block that ends the table (a fault,
// an ending row, a cell that rules plain out, or the blank-line rule across
// blocks): the decision of the serial scan, since every part of the scan's
// state is a running and, sum or maximum. Memory: a few blocks of text.
// On the calling thread, the scan splits the reader's buffered lines itself
// while they are common rows (no quote, as many fields as the header) and
// leaves any other line to the reader's nextRow: the same cells, rows and
// ending row, without the reader's work per row.
// Why: the rule per row on the one thread held the scan to about 490 MB/s,
// half the reader's speed.

#include "app/table/IdentifierMap.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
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

    // One data row by its cells, the weight as text: the weight read as
    // the operator reads it, then row().
    bool rowOfCells(std::string_view a, std::string_view b, std::string_view weight);
    // The scan of the rows after this one's (started with the same
    // maxNodeIdx) appended to it.
    void append(const AutoIdsScan& later);

    // False once a cell is no integer within maxNodeIdx: dense for sure.
    bool plainPossible() const { return plainOk_; }
    bool operator==(const AutoIdsScan&) const = default;

    // The decision on the rows so far: true for plain.
    bool plain() const { return plainOk_ && !sparseIdentifiers(largest_, arcs_); }
    // The first cell of digits with leading zeros that the scan read as its
    // number; empty when none.
    const std::string& leadingZero() const { return leadingZero_; }

private:
    // Updates plainOk_ with a valid identifier cell.
    void check(const IdentifierMap::Cell& cell);

    uint32_t maxNodeIdx_;
    bool plainOk_ = true;
    uint64_t largest_ = 0;
    uint64_t arcs_ = 0;
    std::string leadingZero_;
};

// --ids auto for the arc table at path (delimiter as the run reads it;
// setup's column names and maxNodeIdx, its ids and merge are not looked at):
// IdsMode::Plain when a pre-scan shows the rule keeps the identifiers as they
// are, IdsMode::Auto when it does not, when path is no regular file (standard
// input, a pipe, a FIFO: those are read once, by ArcFeed), when the table
// cannot be opened or lacks the columns, or when the run is stopped. With
// leadingZero, a plain decision sets it to the scan's leadingZero().
// Cost: one pass over the table's text.
IdsMode preScanIds(const QString& path, char delimiter, const ArcFeedSetup& setup, const GlobalParameters* run,
                   std::string* leadingZero = nullptr);

// How the pre-scan reads: blocks of blockBytes split by workers threads, or
// on the calling thread when workers is 0. preScanIds above: the reader's
// read-ahead's blocks for files from CsvReader::ReadAheadFrom on, with
// preScanWorkers() workers; otherwise the caller's.
struct PreScanReading {
    size_t blockBytes = 0;
    int workers = 0;
};
// All processors the process may use but two (the calling thread's and the
// reader's), at least one and at most 8; 0 on a single processor.
int preScanWorkers();
IdsMode preScanIds(const QString& path, char delimiter, const ArcFeedSetup& setup, const GlobalParameters* run,
                   PreScanReading reading, std::string* leadingZero = nullptr);
// The scan behind that decision: the rule over the rows up to the end of
// the scan; none where preScanIds gives IdsMode::Auto without one.
std::optional<AutoIdsScan> preScanTable(const QString& path, char delimiter, const ArcFeedSetup& setup,
                                        const GlobalParameters* run, PreScanReading reading);

// --ids auto for a generated R-MAT table, without generating it: Plain when
// the operator's columns are the table's and its identifier range
// (1..4 * 2^scale) fits maxNodeIdx; Auto otherwise. Its identifiers fill at
// least one value in four, with EDGEFACTOR draws per vertex: the counter's
// 16 bytes per vertex cost less than the dense path's rows.
IdsMode rmatIds(const RmatSpec& spec, const ArcFeedSetup& setup);
