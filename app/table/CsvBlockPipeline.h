#pragma once
// CsvBlockPipeline: a table's records read, split and converted ahead on
// threads of their own, handed out block by block in file order.
//
// One thread reads (and inflates) the input into blocks of about
// blockBytes and cuts each after its last complete record (lastRecordEnd:
// memchr over lines without a quote, the quote rules field by field on
// lines with one); the rest of the text starts the next block. A record
// longer than the block makes the block grow, up to 64 MiB: a longer one
// ends the input with RowTooLong. Worker threads split the blocks
// (parseCsvBlock) in any order; next() gives them back in the order read.
// At most workers + 3 blocks are in flight, so the memory is bounded by a
// few blocks (and their rows) whatever the table's size. Every thread of
// the pipeline blocks the stop signals (startSignalFreeThread): they reach
// the thread that takes the rows.
//
// A pass that needs less than the rows (Options::split, newBlock) has its
// workers run its own work on each block instead, in blocks of its own type.
//
// The destructor stops the threads and waits for them (a read of a regular
// file always returns; the pipeline is not meant for pipes, whose reads
// may wait forever).

#include "app/table/CsvBlock.h"
#include "app/table/TableInput.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

class CsvBlockPipeline {
public:
    struct Options {
        size_t blockBytes = size_t(4) << 20;
        int workers = 4;
        // What the workers do with a block, parseCsvBlock when empty; and
        // how a block is made (a CsvBlock when empty), for a split that
        // keeps its findings in a block type of its own.
        std::function<void(CsvBlock&)> split;
        std::function<std::unique_ptr<CsvBlock>()> newBlock;
    };
    // How the input ended, once next() has returned null.
    enum class End { Clean, RowTooLong, InputFault, Interrupted };

    // Reads on from input; leftover is text already read from it (starting
    // at a record), inputEnded says the input gave its end already.
    CsvBlockPipeline(std::unique_ptr<TableInput> input, std::string_view leftover, bool inputEnded, char delimiter,
                     size_t columns, Options options);
    ~CsvBlockPipeline();
    CsvBlockPipeline(const CsvBlockPipeline&) = delete;
    CsvBlockPipeline& operator=(const CsvBlockPipeline&) = delete;

    // The next block once it is split; null after the last one. The block
    // stays the caller's until release. Throws what the reading or a
    // splitting thread threw (an allocation that failed), which ends the
    // table.
    CsvBlock* next();
    void release(CsvBlock* block);

    End end() const { return end_; }
    // The input's fault (End::InputFault).
    QString inputError() const { return input_->error(); }

private:
    enum class State : uint8_t { Read, Splitting, Split };
    struct Slot {
        CsvBlock* block;
        State state;
    };

    void readLoop();
    // The reading thread's work: blocks read and published until the end.
    End readBlocks();
    void splitLoop();
    // A block with at least capacity + 1 bytes of text, when one may be in
    // flight; null when stopping.
    CsvBlock* acquire(size_t capacity);
    void publish(CsvBlock* block);

    std::unique_ptr<TableInput> input_;
    const char delimiter_;
    const size_t columns_;
    const Options options_;
    const size_t maxInFlight_;
    // Text read but not yet in a block: carry_ from carryAt_ on.
    std::vector<char> carry_;
    size_t carryAt_ = 0;
    bool inputEnded_;

    std::mutex mutex_;
    std::condition_variable readable_;  // a block to split, or stop
    std::condition_variable ready_;     // the front block is split, or the end
    std::condition_variable room_;      // a block may be acquired, or stop
    std::deque<Slot> queue_;
    std::vector<std::unique_ptr<CsvBlock>> blocks_;
    std::vector<CsvBlock*> free_;
    size_t inFlight_ = 0;
    bool readDone_ = false;
    std::exception_ptr error_;  // the first a thread threw
    bool stop_ = false;
    End end_ = End::Clean;

    std::thread reader_;
    std::vector<std::thread> workers_;
};
