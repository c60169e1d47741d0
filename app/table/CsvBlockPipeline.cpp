/*
 * Moves a fixed pool of blocks round a cycle. The reading thread acquires a block, fills and cuts
 * it, and publishes it to queue_; a worker splits it in place; next() pops it from the front, and
 * release puts it back on free_ for the reader. One mutex guards the queue, the free list, the
 * in-flight count and the end, error and stop flags, while filling and splitting run outside it. A
 * taker that keeps blocks without releasing them stalls the reader once the limit is reached.
 */
#include "app/table/CsvBlockPipeline.h"

#include "app/process/SignalFreeThread.h"

#include <algorithm>
#include <cstring>

namespace {
// The longest record (with its line end) a block grows to hold; the same
// limit as CsvReader's buffer.
constexpr size_t kMaxRowBytes = size_t(64) << 20;
}  // namespace

// The leftover text is copied into carry_, so the caller may drop its buffer once this returns.
// The default 4 workers give a limit of 7 blocks.
CsvBlockPipeline::CsvBlockPipeline(std::unique_ptr<TableInput> input, std::string_view leftover, bool inputEnded,
                                   char delimiter, size_t columns, Options options)
    : input_(std::move(input)), delimiter_(delimiter), columns_(columns), options_(options),
      maxInFlight_(size_t(std::max(options.workers, 1)) + 3), carry_(leftover.begin(), leftover.end()),
      inputEnded_(inputEnded)
{
    workers_.reserve(size_t(std::max(options_.workers, 1)));
    reader_ = startSignalFreeThread([this] { readLoop(); });
    for (int k = 0; k < std::max(options_.workers, 1); ++k)
        workers_.push_back(startSignalFreeThread([this] { splitLoop(); }));
}

CsvBlockPipeline::~CsvBlockPipeline()
{
    {
        // Set under the mutex: a thread between testing its wait condition and going to sleep
        // would otherwise miss the wake-up. A worker in the middle of a split finishes that block
        // before it sees stop_.
        const std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    readable_.notify_all();
    room_.notify_all();
    reader_.join();
    for (std::thread& t : workers_)
        t.join();
}

CsvBlock* CsvBlockPipeline::acquire(size_t capacity)
{
    std::unique_lock<std::mutex> lock(mutex_);
    room_.wait(lock, [this] { return stop_ || inFlight_ < maxInFlight_; });
    if (stop_)
        return nullptr;
    // Counted from here until release, so blocks held by the taker count too.
    ++inFlight_;
    CsvBlock* b = nullptr;
    if (!free_.empty()) {
        b = free_.back();
        free_.pop_back();
    } else {
        blocks_.push_back(options_.newBlock ? options_.newBlock() : std::make_unique<CsvBlock>());
        b = blocks_.back().get();
    }
    // The block is now the reader's alone, so its text can be reallocated without holding up the
    // other threads.
    lock.unlock();
    // A block grown for a long record does not stay that large.
    if (b->text.size() > 2 * (capacity + 1))
        std::vector<char>(capacity + 1).swap(b->text);
    else if (b->text.size() < capacity + 1)
        b->text.resize(capacity + 1);
    // The row and fault fields still hold the block's previous use; the split resets them.
    b->size = 0;
    b->atEnd = false;
    b->scanned = 0;
    return b;
}

void CsvBlockPipeline::publish(CsvBlock* block)
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // With a single publishing thread, queue order is file order.
        queue_.push_back(Slot{block, State::Read});
    }
    readable_.notify_one();
}

void CsvBlockPipeline::readLoop()
{
    End end = End::Clean;
    std::exception_ptr error;
    try {
        end = readBlocks();
    } catch (...) {
        error = std::current_exception();
    }
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // Stored before the lock is released with readDone_ set, so end() is final by the time
        // next() returns null.
        end_ = end;
        readDone_ = true;
        if (error && !error_)
            error_ = error;
    }
    ready_.notify_all();
}

CsvBlockPipeline::End CsvBlockPipeline::readBlocks()
{
    End end = End::Clean;
    const size_t capacity = std::max<size_t>(options_.blockBytes, 4);
    while (true) {
        CsvBlock* b = acquire(capacity);
        if (!b)
            break;
        // Fill the block from the carried text, then from the input,
        // growing it while it holds no whole record.
        bool readInput = false, readFault = false;
        size_t cut = 0;
        while (true) {
            // The last byte of text is kept free for the sentinel the split writes at text[size].
            while (b->size < b->text.size() - 1) {
                const size_t room = b->text.size() - 1 - b->size;
                if (carryAt_ < carry_.size()) {
                    const size_t n = std::min(room, carry_.size() - carryAt_);
                    std::memcpy(b->text.data() + b->size, carry_.data() + carryAt_, n);
                    carryAt_ += n;
                    b->size += n;
                    continue;
                }
                if (inputEnded_)
                    break;
                size_t got = 0;
                readInput = true;
                if (!input_->read(b->text.data() + b->size, room, &got)) {
                    readFault = true;
                    break;
                }
                if (got == 0)
                    inputEnded_ = true;
                b->size += got;
            }
            if ((inputEnded_ && carryAt_ == carry_.size()) || readFault)
                break;
            cut = lastRecordEnd(b->text.data(), b->size, delimiter_, &b->scanned);
            if (cut > 0)
                break;
            if (b->size >= kMaxRowBytes) {
                end = End::RowTooLong;
                break;
            }
            // Doubling takes a 4 MiB block to 8, 16, 32 and then 64 MiB, plus the sentinel byte.
            b->text.resize(std::min(b->size * 2, kMaxRowBytes) + 1);
        }
        b->rawConsumed = input_->consumed();
        if (readFault) {
            // The records read before the fault are still the table's.
            end = input_->interrupted() ? End::Interrupted : End::InputFault;
            b->size = lastRecordEnd(b->text.data(), b->size, delimiter_, &b->scanned);
            publish(b);
            break;
        }
        if (end == End::RowTooLong) {
            // The oversized record is dropped, but the empty block still brings rawConsumed to the
            // taker.
            b->size = 0;
            publish(b);
            break;
        }
        if (inputEnded_ && carryAt_ == carry_.size()) {
            b->atEnd = true;
            publish(b);
            break;
        }
        // The unfinished record after the cut starts the next block. Taken
        // from the carried text alone, it is still there; otherwise the
        // carried text is used up and the record is the block's tail.
        const size_t tail = b->size - cut;
        if (!readInput) {
            carryAt_ -= tail;
        } else {
            // The tail must be copied before publish: the split overwrites text[cut], the tail's
            // first byte, with its sentinel.
            carry_.assign(b->text.data() + cut, b->text.data() + b->size);
            carryAt_ = 0;
        }
        b->size = cut;
        publish(b);
    }
    return end;
}

void CsvBlockPipeline::splitLoop()
{
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
        Slot* slot = nullptr;
        readable_.wait(lock, [&] {
            if (stop_)
                return true;
            for (Slot& s : queue_)
                if (s.state == State::Read) {
                    // The oldest unsplit block goes first, as next() can only hand out the front
                    // one.
                    slot = &s;
                    return true;
                }
            return false;
        });
        if (stop_)
            return;
        // Claims the block before the mutex is released, so no other worker picks it.
        slot->state = State::Splitting;
        CsvBlock* b = slot->block;
        lock.unlock();
        try {
            if (options_.split)
                options_.split(*b);
            else
                parseCsvBlock(*b, delimiter_, columns_);
        } catch (...) {
            lock.lock();
            if (!error_)
                error_ = std::current_exception();
            ready_.notify_all();
            return;
        }
        lock.lock();
        // The deque may have grown; find the slot again.
        for (Slot& s : queue_)
            if (s.block == b)
                s.state = State::Split;
        ready_.notify_all();
    }
}

CsvBlock* CsvBlockPipeline::next()
{
    std::unique_lock<std::mutex> lock(mutex_);
    ready_.wait(lock, [this] {
        return error_ || (!queue_.empty() && queue_.front().state == State::Split) || (queue_.empty() && readDone_);
    });
    // An error goes ahead of blocks already split, and stays set, so later calls throw again.
    if (error_)
        std::rethrow_exception(error_);
    if (queue_.empty())
        return nullptr;
    CsvBlock* b = queue_.front().block;
    queue_.pop_front();
    return b;
}

void CsvBlockPipeline::release(CsvBlock* block)
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // The block may be refilled from here on, so views into its text must no longer be used.
        free_.push_back(block);
        --inFlight_;
    }
    room_.notify_one();
}
