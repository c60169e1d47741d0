#pragma once
// CsvBlock: a run of whole records of a delimited table, split into rows on
// a worker thread.
//
// A block holds the text of complete records (it starts where a record
// starts and ends after a record's line end, or at the end of the input),
// followed by a '\n' sentinel. parseCsvBlock splits it exactly as
// CsvReader's own splitter does (the same fields, quote rules, blank-line
// rule, faults and line numbers, counted here from the block's first line),
// unescapes quoted fields in place and converts every cell ahead with
// cell::convert, so that the thread that takes the rows only hands them
// out. Cost: one pass over the text plus the conversions; the rows and
// values need 16 + 16 bytes per cell.
//
// The block knows nothing of the lines before it: whether a blank line at
// the end of the previous block turns its first record into a fault is the
// taker's to decide from lead and trailingBlank.
//
// parseNumberBlock is the lean form for a taker that wants three columns
// of rows of numbers only (two identifiers and a weight): when every record
// of the block is a plain row of the header's fields (no quote, no carriage
// return, no blank line) whose two identifier cells are number identifiers
// (1 to 15 digits, no leading zero, or "0") and whose weight cell is 1 to 15
// digits, it keeps just those values (identifiers as pairs, weights), the
// same rows and lines that parseCsvBlock gives; any other block is left
// untouched for parseCsvBlock. The values are those cell::convert gives the
// cells. Cost: one pass over the text, 24 bytes per row.
//
// visitCsvBlock is the lean form for a pass that looks at the rows once and
// keeps nothing of them: the same splitting, but each row is handed to a
// visitor as it is split (no conversions, no rows stored) and the visitor
// may stop the block there. A pass of its own derives its blocks from
// CsvBlock to keep what it found in each (CsvBlockPipeline::Options).

#include "host/OneRow.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct CsvBlock {
    virtual ~CsvBlock() = default;

    // Text: bytes [0, size) of text, text[size] is the sentinel.
    std::vector<char> text;
    size_t size = 0;
    bool atEnd = false;       // the input's last text: its last record may lack a line end
    int64_t rawConsumed = 0;  // raw bytes of the input read once this block was complete
    int64_t scanned = 0;      // bytes the search for the block's end examined

    // The rows: cells and values row after row, each row's line (from 0,
    // the block's first line).
    size_t rows = 0;
    std::vector<std::string_view> cells;
    std::vector<CellValue> values;
    std::vector<uint32_t> rowLines;
    uint32_t lines = 0;  // lines the block's records span
    // The first record that is not a blank line: none, one with an
    // unterminated quoted field (a fault found before the blank-line rule
    // applies), or any other.
    enum class Lead : uint8_t { None, Unterminated, Other };
    Lead lead = Lead::None;
    // 1 + line of the first of the blank lines that end the block, 0 when
    // the block does not end with one.
    uint32_t trailingBlank = 0;
    // The fault that ends the table in this block, after the rows before it.
    bool fault = false;
    uint32_t faultLine = 0;
    std::string faultWhat;
    // visitCsvBlock: the visitor stopped the block at its last row (rows
    // counts the rows visited, that one included).
    bool stopped = false;

    // parseNumberBlock: the rows are held as numbers only (no cells, values
    // or row lines; row r is on line r): identifiers a and b of row r at
    // numberIds[2r], [2r + 1], its weight at numberWeights[r].
    bool numberRows = false;
    std::vector<uint64_t> numberIds;
    std::vector<double> numberWeights;
};

// Splits block.text into block's rows (columns cells each), as described
// above. The text is changed in place (unescaped quoted fields).
void parseCsvBlock(CsvBlock& block, char delimiter, size_t columns);

// The columns of the identifiers a and b (they may be one column) and of the
// weight (another one) for parseNumberBlock.
struct NumberColumns {
    size_t a, b, w;
};

// Keeps block's rows as numbers only (numberRows) when every record is a row
// of number identifiers and a weight of digits, as described above; false,
// the block as it was (its text untouched), otherwise.
bool parseNumberBlock(CsvBlock& block, char delimiter, size_t columns, NumberColumns wanted);

// Takes the rows of a block one at a time as visitCsvBlock splits them.
class CsvRowVisitor {
public:
    virtual ~CsvRowVisitor() = default;
    // One row's cells (columns views into the block's text, valid during
    // the call): false stops the block after this row.
    virtual bool row(const std::string_view* cells) = 0;
};

// Splits block.text as parseCsvBlock does, handing each row to visitor
// instead of keeping it; lead, trailingBlank, the fault and lines as
// parseCsvBlock gives them up to where the visitor stopped (stopped), rows
// the number of rows visited, no cells, values or row lines. Cost: one pass
// over the text and a call per row.
void visitCsvBlock(CsvBlock& block, char delimiter, size_t columns, CsvRowVisitor& visitor);

// The end of the last complete record in [p, p + n), where p starts a
// record: the offset just past its line end, 0 when no record ends there.
// A quote at the very end (which may be the first of a doubled one) and a
// record cut by n end no record. *examined gets the bytes looked at.
size_t lastRecordEnd(const char* p, size_t n, char delimiter, int64_t* examined);

// The fault of a record with k fields where the header has n: "2 fields
// where the header has 3." (also "1 field ...").
std::string fieldCountText(size_t k, size_t n);
