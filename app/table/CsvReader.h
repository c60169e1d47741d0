#pragma once
// CsvReader: a delimited text table (CSV, TSV) as the row source of an input
// pin.
//
// Format: the first line is the header (column names); every further line is
// one row with exactly as many fields as the header. Fields are separated by
// one delimiter byte; a field that starts with a double quote is quoted
// (RFC 4180): it runs to the next lone quote, may hold delimiters, line
// breaks and doubled quotes (""), and must be followed by a delimiter or the
// end of the line. Lines end with LF or CRLF. A UTF-8 byte order mark before
// the header is skipped; blank lines at the end of the file are ignored.
// Input compressed with gzip (recognised by its magic bytes, whatever the
// file name) is inflated on the fly with zlib (TableInput); concatenated
// gzip members are read one after the other.
//
// How it works: the bytes are read (or inflated) into one large buffer,
// followed by a '\n' sentinel. A data row is split in one pass over its
// bytes, which stops at the delimiter, the line end or a quote; the sentinel
// spares the pass a bound check per byte. The pass goes by 64- or 32-byte
// windows where the processor has the vector instructions
// (UnquotedFields.h). The header is split after memchr
// has found its line end. A row with a quote goes through a small state
// machine that also unescapes doubled quotes in place (the unescaped text is never longer than the raw one). The cells
// handed to the row are views into the buffer, valid until the next nextRow
// call: no allocation per row or per cell. A row longer than the buffer
// doubles the buffer, up to 64 MiB: a longer row (a file without line
// ends, an endless device) is a fault, before the rest of it is read. A row
// cut by the buffer's end is not scanned again from its start after the
// refill: the search for its end resumes where it stopped (scanned_,
// scanMode_), so a long row through a pipe, which gives 64 KiB a read, costs
// linear time.
//
// A large regular file is read ahead instead (readAhead): after the header,
// a CsvBlockPipeline reads, splits and converts the rows on other threads,
// and nextRow hands them out from its blocks in file order (each row with
// its cells converted ahead, see OneRow::setTextCells). The rows, values,
// line numbers, faults and their messages are the same either way. Why:
// splitting and converting were most of the caller's time per row; on a
// table of 31.8M R-MAT arcs (593 MB) the reader alone gives 307 MB/s on the
// caller's thread and 789 MB/s reading ahead with four splitting threads,
// the loader's first pass 154 and 241 MB/s (its own work per row is the
// rest). Small files keep the caller's thread: no threads to start. A taker
// of rows of numbers (wantNumbers) gets the blocks whose rows are all number
// identifiers and weights of digits as those numbers only (parseNumberBlock
// on the splitting threads, readyNumbers), without cells; asked for its
// rows with cells, such a block is split again on the caller's thread.
//
// On the caller's thread, a read interrupted by a signal ends the table quietly (the host's stop):
// the row it cut is dropped, nextRow returns null, failed() stays false and
// interrupted() is true.
//
// Faults (unterminated quote, wrong number of fields, text after a closing
// quote, a blank line inside the table, a row longer than 64 MiB, a read or
// inflate error) end the
// table: nextRow returns null and failed()/errorMessage() give one line
// naming the file and the line number.

#include "app/table/CsvBlockPipeline.h"
#include "host/OneRow.h"
#include "app/table/TableSource.h"
#include "host/RowSource.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include <sys/types.h>

class CsvReader : public TableSource {
public:
    // The table text buffer's first size; it doubles for a longer row.
    static constexpr size_t DefaultBufferSize = size_t(4) << 20;

    // displayName names the input in messages. The reader takes ownership of
    // fd and closes it. bufferSize (at least 4 bytes are taken) changes only
    // how much is read at once: a small one lets a fuzzer make many readers.
    CsvReader(int fd, QString displayName, char delimiter, int64_t sizeHint = -1,
              size_t bufferSize = DefaultBufferSize);
    ~CsvReader() override;
    CsvReader(const CsvReader&) = delete;
    CsvReader& operator=(const CsvReader&) = delete;

    // Reads the data rows ahead on threads of their own (CsvBlockPipeline,
    // blocks of blockBytes, workers splitting threads) instead of on the
    // caller's: the same rows, values, line numbers and faults. For
    // regular files only (see CsvBlockPipeline); call before the first row.
    void readAhead(size_t blockBytes, int workers);
    // The block size and number of splitting threads open() reads ahead
    // with: up to four, two fewer than the processors the process may use;
    // 0 on a single processor, where open() does not read ahead. Files
    // smaller than ReadAheadFrom are read on the caller's thread.
    static constexpr size_t ReadAheadBlockBytes = size_t(1) << 20;
    static constexpr int64_t ReadAheadFrom = int64_t(16) << 20;
    static int readAheadWorkers();
    // The processors this process may run on (its affinity mask).
    static int usableProcessors();

    // The rest of the table after the header as blocks of a pipeline whose
    // workers run options.split on each (CsvBlockPipeline), for a pass that
    // needs less than the rows: the blank-line rule across blocks and the
    // lines before each block are the taker's. Call after readHeader, before
    // the first row; the reader hands out no row after it. Null when the
    // header is not read.
    std::unique_ptr<CsvBlockPipeline> blocksAfterHeader(CsvBlockPipeline::Options options);

    // Opens path ("-" is standard input). Null with *error set when it
    // cannot be opened.
    static std::unique_ptr<CsvReader> open(const QString& path, char delimiter, QString* error);

    // Reads the header line. False (and failed()) when the input holds no
    // header or the header is malformed. nextRow calls it when needed.
    bool readHeader() override;
    const QStringList& header() const { return header_; }

    OneRow* nextRow() override;
    // Reading ahead: the rows of the block at hand not yet handed out (the
    // next block once it is done).
    bool readyRows(RowRun* run) override;
    void takeRows(size_t n) override;
    // Reading ahead, the splitting threads keep blocks of number rows as
    // numbers only (parseNumberBlock), handed out by readyNumbers; such a
    // block is split into cells on this thread when its rows are asked for
    // with readyRows or nextRow.
    void wantNumbers(int a, int b, int w) override;
    bool readyNumbers(NumberRun* run) override;
    void stopNumbers() override;
    // The header's columns once the header is read.
    const OneRow* layout() const override { return header_.isEmpty() ? nullptr : &row_; }
    bool failed() const override { return !error_.isEmpty(); }
    QString errorMessage() const override { return error_; }
    // True when the fault is the input's (a read or inflate error), false
    // for a malformed table.
    bool inputFault() const { return inputFault_; }
    // True when a read was interrupted by a signal: the table ended there.
    bool interrupted() const { return interrupted_; }
    // Raw (compressed) bytes consumed over the file size; -1 for a pipe.
    // Safe to call from another thread.
    double progress() const override;

    // Data line number of the last row handed out (the header is line 1).
    int64_t lineNumber() const override { return rowLine_; }
    int64_t sizeHint() const override { return fileSize_; }
    // Bytes of table text consumed so far (after inflating).
    int64_t textBytes() const { return textBytes_; }
    // Bytes the row splitters have examined so far: a small multiple of
    // textBytes() however the input arrives (a row cut by the buffer's end
    // is not examined again from its start after each read).
    int64_t examinedBytes() const { return examined_; }

    // For a pass that splits the common rows itself (the pre-scan): the
    // whole lines buffered after the last row handed out, [begin, end) with
    // end just past a '\n', and readable, the buffer's end (its '\n'
    // sentinel), up to which the bytes may be read. Empty when the reader is
    // not between rows of its own buffer (reading ahead, a row cut by the
    // buffer's end, a blank line before, a fault, no whole line buffered):
    // nextRow then goes on. takePlainRows(bytes, rows) consumes the first
    // rows lines, bytes in all, as nextRow would have handed them out: the
    // taker gives only lines without a quote, not blank, with as many fields
    // as the header (so none that nextRow would skip or find at fault).
    struct PlainLines {
        char* begin = nullptr;
        char* end = nullptr;
        char* readable = nullptr;
    };
    PlainLines plainLines();
    void takePlainRows(size_t bytes, int64_t rows);

private:
    enum class Split { Row, End, NeedMore, Fault };
    // Where the search for the end of the row at begin_ resumes after
    // NeedMore: the first scanned_ bytes from begin_ are examined already.
    // Plain: they hold no line end (and, in a data row, no quote). The other
    // states are those of the quoted splitter's first pass at that point:
    // at the start of a field, inside a quoted field, or in unquoted text.
    enum class Scan : uint8_t { Plain, FieldStart, InQuote, InField };

    bool refill();
    OneRow* nextBlockRow();
    // Makes block_ a block with a row at blockRow_; false at the end of the
    // table or at its fault (then reported).
    bool blockWithRows();
    OneRow* nextRowOfBlock();
    // block_ with its rows as cells (a block of number rows split again).
    void blockCells();
    void endReadAhead();
    Split splitRow(std::vector<std::string_view>& cells, bool header);
    Split splitQuoted(std::vector<std::string_view>& cells, bool header);
    void fail(int64_t line, const char* what);
    // A fault of the input itself (read, inflate); the first fault is kept.
    void failText(const QString& text);

    std::unique_ptr<TableInput> input_;
    QString name_;
    char delimiter_;
    int64_t fileSize_;
    std::atomic<int64_t> rawConsumed_{0};

    // Table text: [begin_, end_) of buffer_ is not yet consumed.
    std::vector<char> buffer_;
    size_t begin_ = 0, end_ = 0;
    bool eof_ = false;
    int64_t textBytes_ = 0;
    size_t scanned_ = 0;
    Scan scanMode_ = Scan::Plain;
    size_t quoteStart_ = 0;  // offset from begin_ of the open quote (Scan::InQuote)
    int64_t examined_ = 0;

    // Reading ahead: the options, the pipeline once the header is read,
    // the block whose rows are handed out and the next row of it.
    CsvBlockPipeline::Options readAhead_{};
    bool readsAhead_ = false;
    // Blocks of number rows are kept as numbers (wantNumbers) while this
    // is set; read by the splitting threads.
    std::atomic<bool> numbers_{false};
    NumberColumns numberColumns_{0, 0, 0};
    std::unique_ptr<CsvBlockPipeline> pipeline_;
    CsvBlock* block_ = nullptr;
    size_t blockRow_ = 0;
    int64_t blockLine_ = 0;  // line of the block's first line

    int64_t line_ = 1;        // line number of begin_
    int64_t rowLine_ = 0;     // line of the last row handed out
    int64_t blankLine_ = 0;   // first of a run of blank lines not yet followed by a row
    bool headerRead_ = false;
    QStringList header_;
    size_t columns_ = 0;
    OneRow row_;
    std::vector<std::string_view> cells_;
    QString error_;
    bool inputFault_ = false;
    bool interrupted_ = false;
};
