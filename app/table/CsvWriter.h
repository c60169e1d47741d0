#pragma once
// CsvWriter: the row sink of output pin 0 as a CSV table.
//
// The header holds the output row's column names; every delivered row is one
// line. Integer keys (type 75, unsigned 32-bit fields) are written in
// decimal, doubles (type 70) in the shortest text that reads back to the same
// bits (std::to_chars) with ".0" added to an integral value in fixed notation
// ("309.0", "-0.0"; "1e+22" stays), so that every double cell reads as a
// floating-point number; NaN as "nan" and infinities as "inf" and "-inf".
// Names that hold the delimiter, a quote or a line break are quoted with
// doubled inner quotes (RFC 4180); numbers never need it. A key column may
// show another text for each key (setKeyText: the user's node identifiers
// of a densely numbered run), quoted by the same rule.
//
// Formatting is the costly part of writing a large table, so rows are not
// formatted as they arrive: each row's raw values (4 bytes a key, 8 a double;
// the layout is fixed by the header) are copied into a block of kBlockRows
// rows (by way of a small stage of kStageRows rows that stays in the cache,
// so that a row costs the caller no cache miss). A full block, and the
// partial one at flush(), is handed to the
// writer's block thread (it takes no signal, see SignalFreeThread.h), while
// the calling thread collects the next block into a second one: the rows'
// source never waits for the formatting, only for a block thread that
// still holds the block before. The block thread formats the block with
// the writer's own team of threads (by default the OpenMP thread count the
// process started with, whatever count an operator's ncpu set for its own
// loops since; one thread when the block was handed over inside a parallel
// region, as the runtime would give a region started there). The team is
// plain threads that sleep on a condition variable between blocks: unlike
// a runtime team, which spins for a while after each region, it takes no
// core from the rest of the process (an operator's parallel region) or the
// machine while it waits. The block is cut
// into kSlicesPerThread slices of contiguous rows per thread of that count;
// the threads claim them one at a time (a thread that wakes late, as a
// virtual processor that was idle may, finds fewer left and delays no one)
// and format them into reusable buffers, and the writer's text thread
// (signal-free too) writes the slices in row order, so the file is byte for
// byte what one thread formatting row after row would write. There are two
// sets of slice buffers: the text thread writes one block's text while the
// team formats the next block into the other, and the block thread takes
// the next raw block as soon as its text is handed on. A team that stalls
// (one of its threads preempted on a busy machine) thus delays the block
// thread, not the rows. Blocks under kParallelRows rows are formatted on the calling
// thread into one large buffer. Nothing is allocated per row or per block
// once the buffers have grown.
//
// Text formatted on the calling thread is written there, after the block
// thread has finished, so the file keeps the row order.
//
// Compressed output (Output::Gzip) is a series of gzip members
// (GzipMember.h): each thread compresses the slice it formatted, and the
// text formatted on the calling thread is compressed there, so the
// compression is spread over the team like the formatting; the members
// decompress to exactly the text of a plain writer.
//
// An allocation that fails on the writer's threads is thrown again by the
// next call of the caller's that waits for them (a row that fills a block,
// flush).
//
// Output goes into a file descriptor with write(2). The header is written
// with the first delivered row (or by writeHeader for a table without rows),
// so a run that fails before it writes nothing. A write fault is kept: later
// rows are dropped and failed()/errorNumber() tell what happened. Rows still
// in the block are written only by flush(); the destructor does not write.
//
// Cost: O(total text) time, divided over the threads for full blocks; memory
// 2 x kBlockRows raw rows and two blocks' text (and their members).

#include "app/table/GzipMember.h"
#include "host/RowSource.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class KeyText;
class OneRow;

class alignas(64) CsvWriter : public RowSink {
public:
    // Rows held before they are formatted together.
    static constexpr size_t kBlockRows = size_t(1) << 17;
    // Blocks with fewer rows are formatted by the calling thread alone.
    static constexpr size_t kParallelRows = 4096;
    // Slices of a parallel block per thread of the team: members claim
    // them one at a time, so that one that starts late takes fewer.
    static constexpr size_t kSlicesPerThread = 4;
    // Rows gathered in a small stage that stays in the cache before they
    // move to the block together (a divisor of kBlockRows).
    static constexpr size_t kStageRows = 64;
    static_assert(kBlockRows % kStageRows == 0);

    enum class Output { Plain, Gzip };

    // The writer does not own fd. threads sizes its formatting team; 0 takes
    // defaultThreads().
    CsvWriter(int fd, char delimiter = ',', int threads = 0, Output output = Output::Plain);
    ~CsvWriter() override;
    CsvWriter(const CsvWriter&) = delete;
    CsvWriter& operator=(const CsvWriter&) = delete;

    void rowReady(const OneRow& row) override;
    // Key column `column` shows the text that `text` gives for each key in
    // place of its decimal value (not owned; null: the decimal value again).
    // Set before the first row.
    void setKeyText(int column, const KeyText* text);
    // Writes the header from the row's names unless it is written already.
    void writeHeader(const OneRow& row);
    bool headerWritten() const { return headerWritten_; }
    // Formats the rows held and writes all text. False on a write fault.
    bool flush();

    bool failed() const { return errno_ != 0; }
    int errorNumber() const { return errno_; }
    // Rows accepted (written, or held until the next block or flush).
    int64_t rowsWritten() const { return rows_; }
    // Bytes that went into fd (compressed ones for Output::Gzip).
    int64_t bytesWritten() const { return bytes_; }

    // The team size asked for by a writer made with threads 0: the OpenMP
    // thread count (omp_get_max_threads) taken once when the process
    // started, at least 1.
    static int defaultThreads();
    // The threads that formatted the last parallel block (fewer than asked
    // for inside another parallel region); 0 before the first one.
    int lastTeam() const { return lastTeam_; }

    // Appends one cell's text: the double's shortest round-trip form (with
    // ".0" when it would read as an integer), or a name quoted when it needs
    // it. Exposed for tests.
    static char* formatDouble(char* out, double value);
    static void appendName(std::vector<char>& out, const QString& name, char delimiter);

private:
    // Room one formatted line may need.
    size_t lineRoom() const;
    // Formats one raw row (the block's layout) at out; returns the end.
    char* formatRow(char* out, const unsigned char* raw) const;
    // Appends the staged rows to the block.
    void moveStage();
    // Formats and writes the rows held in the block (a full one by the block
    // thread), then empties it.
    void writeBlock();
    // One set of slice buffers: each slice's text, its member with
    // Output::Gzip, and the size of what is to be written of each.
    struct SliceText {
        std::unique_ptr<char[]> data;
        size_t room = 0;
    };
    struct SliceSet {
        std::vector<SliceText> text;
        std::vector<std::vector<char>> gzip;
        std::vector<size_t> size;
    };
    // Formats the rows of a raw block into the slices of `set` (compressed
    // when asked) with a team of at most `team` threads; returns the slice
    // count.
    size_t formatSlices(const unsigned char* raw, size_t rows, int team, SliceSet& set);
    // Formats (and compresses) slices of the team's block that no member
    // has claimed yet, as member `member`, while there are any; called and
    // returns with teamLock_ held.
    void formatClaimed(size_t member, std::unique_lock<std::mutex>& hold);
    // Starts helpers until team - 1 run (fewer when a thread cannot be
    // started); returns how many of them join a team of `team`.
    int ensureHelpers(int team);
    void helperLoop(size_t member);
    // Writes the buffer's text (compressed when asked) and empties it.
    void writeBuffer();
    // The compressors, one per thread of the team, made on first use.
    void ensureCompressors();
    // Writes size bytes unless a fault is kept; a fault is kept.
    void writeAll(const char* text, size_t size);
    // Hands the block's rows to the block thread (formatted and written
    // here when the thread cannot be started).
    void handOver(size_t rows);
    // Writes the texts of the first slices of `set`, in order.
    void writeSlices(const SliceSet& set, size_t slices);
    // Gives the text thread the first slices of `set` to write once it has
    // written the set before (written here when it cannot be started).
    // Called with lock_ held.
    void passText(std::unique_lock<std::mutex>& hold, const SliceSet& set, size_t slices);
    // Waits until the block thread holds no block.
    void waitForBlockThread();
    // Waits until the block thread holds no block and the text thread no
    // text.
    void waitForWriter();
    void writerLoop();
    void textLoop();
    void ensureRoom(size_t bytes);

    int fd_;
    char delimiter_;
    int threads_;
    bool gzip_;
    std::vector<std::unique_ptr<GzipMember>> compressors_;
    std::vector<char> gzipBuffer_;
    int lastTeam_ = 0;
    std::vector<char> buffer_;
    size_t used_ = 0;
    bool headerWritten_ = false;
    std::vector<int> codes_;
    std::vector<unsigned char> wide_;  // by column: 1 for a double (8 bytes), 0 for a key (4)
    std::vector<const KeyText*> keyText_;  // by column; shorter than codes_ when the last have none
    // Raw rows: rowBytes_ bytes each, columns packed in order; the block
    // being collected and the one the block thread holds.
    std::vector<unsigned char> block_;
    std::vector<unsigned char> blockInFlight_;
    // The newest rows, staged_ of them, not yet in block_: the row's stores
    // stay in the cache, and the block's lines are written 64 rows at a time.
    std::vector<unsigned char> stage_;
    size_t rowBytes_ = 0;
    // Written by the caller at every row: a cache line of their own, apart
    // from the members the block thread and its team read for every cell
    // they format (the whole writer is aligned to a line for the same
    // reason: no neighbour of it shares a line with them).
    alignas(64) size_t staged_ = 0;
    size_t held_ = 0;
    int64_t rows_ = 0;
    // The two sets of slice buffers of parallel blocks: the block thread
    // formats into sets_[nextSet_] while the text thread writes the other.
    alignas(64) SliceSet sets_[2];
    int nextSet_ = 0;
    // The block thread and the block it holds.
    std::thread writer_;
    bool writerFailed_ = false;
    std::mutex lock_;
    std::condition_variable wake_;
    bool busy_ = false;
    bool quit_ = false;
    size_t inFlightRows_ = 0;
    // The text thread and the text it holds (textSlices_ slices of
    // *textSet_), under lock_.
    std::thread text_;
    bool textFailed_ = false;
    bool writing_ = false;
    const SliceSet* textSet_ = nullptr;
    size_t textSlices_ = 0;
    // What formatting a block threw (an allocation that failed), under
    // lock_: every later wait for the writer throws it.
    std::exception_ptr thrown_;
    // The formatting team's helpers (members 1 and up; the block thread is
    // member 0), asleep on teamWake_ between blocks. A block is one round:
    // its raw rows, its team size and the helpers still formatting.
    std::vector<std::thread> helpers_;
    bool helpersFailed_ = false;
    std::mutex teamLock_;
    std::condition_variable teamWake_, teamDone_;
    uint64_t teamRound_ = 0;
    const unsigned char* teamRaw_ = nullptr;
    SliceSet* teamSet_ = nullptr;
    std::exception_ptr teamThrown_;  // the round's first, under teamLock_
    size_t teamRows_ = 0;
    size_t teamSize_ = 0;
    size_t teamSlices_ = 0;
    size_t teamNext_ = 0;      // the next slice to claim
    size_t teamFinished_ = 0;  // slices formatted
    bool teamQuit_ = false;
    int inFlightTeam_ = 0;
    std::atomic<int> errno_{0};
    std::atomic<int64_t> bytes_{0};
};
