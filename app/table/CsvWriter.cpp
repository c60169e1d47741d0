#include "app/table/CsvWriter.h"

#include "app/process/SignalFreeThread.h"
#include "app/table/KeyText.h"
#include "host/OneRow.h"

#include <omp.h>

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <system_error>
#include <utility>

#include <unistd.h>

namespace {
constexpr size_t kBuffer = size_t(4) << 20;
// The longest cell: a double's shortest form is at most 24 characters, 26
// with an added ".0".
constexpr size_t kCellRoom = 32;
// Taken before main: an operator sets the runtime's count for its own loops
// (omp_set_num_threads from ncpu) before the last rows are written.
const int kStartThreads = omp_get_max_threads();
}  // namespace

CsvWriter::CsvWriter(int fd, char delimiter, int threads, Output output)
    : fd_(fd), delimiter_(delimiter), threads_(threads > 0 ? threads : defaultThreads()),
      gzip_(output == Output::Gzip), buffer_(kBuffer)
{
}

void CsvWriter::ensureCompressors()
{
    while (compressors_.size() < size_t(threads_))
        compressors_.push_back(std::make_unique<GzipMember>());
}

int CsvWriter::defaultThreads() { return std::max(1, kStartThreads); }

CsvWriter::~CsvWriter()
{
    {
        std::lock_guard<std::mutex> hold(lock_);
        quit_ = true;
    }
    wake_.notify_all();
    if (writer_.joinable())
        writer_.join();
    if (text_.joinable())
        text_.join();
    {
        std::lock_guard<std::mutex> hold(teamLock_);
        teamQuit_ = true;
    }
    teamWake_.notify_all();
    for (std::thread& helper : helpers_)
        helper.join();
}

void CsvWriter::writerLoop()
{
    std::unique_lock<std::mutex> hold(lock_);
    while (true) {
        wake_.wait(hold, [this] { return busy_ || quit_; });
        if (!busy_)
            return;  // quit, with nothing left to write
        const size_t rows = inFlightRows_;
        const int team = inFlightTeam_;
        // This set's text is written: the text thread took the other set
        // only once it had written this one.
        SliceSet& set = sets_[nextSet_];
        nextSet_ ^= 1;
        hold.unlock();
        try {
            const size_t slices = formatSlices(blockInFlight_.data(), rows, team, set);
            hold.lock();
            passText(hold, set, slices);
        } catch (...) {
            // An allocation that failed: the caller throws it when it next
            // waits for the writer; the block is lost with the run.
            if (!hold.owns_lock())
                hold.lock();
            if (!thrown_)
                thrown_ = std::current_exception();
        }
        busy_ = false;
        wake_.notify_all();
    }
}

void CsvWriter::passText(std::unique_lock<std::mutex>& hold, const SliceSet& set, size_t slices)
{
    wake_.wait(hold, [this] { return !writing_; });
    if (!text_.joinable() && !textFailed_) {
        try {
            text_ = startSignalFreeThread([this] { textLoop(); });
        } catch (const std::system_error&) {
            textFailed_ = true;
        }
    }
    if (textFailed_) {
        hold.unlock();
        writeSlices(set, slices);
        hold.lock();
        return;
    }
    textSet_ = &set;
    textSlices_ = slices;
    writing_ = true;
    wake_.notify_all();
}

void CsvWriter::textLoop()
{
    std::unique_lock<std::mutex> hold(lock_);
    while (true) {
        // The block thread may still hand on the text of a block it holds
        // when the writer is destroyed.
        wake_.wait(hold, [this] { return writing_ || (quit_ && !busy_); });
        if (!writing_)
            return;  // quit, with nothing left to write
        const SliceSet& set = *textSet_;
        const size_t slices = textSlices_;
        hold.unlock();
        writeSlices(set, slices);
        hold.lock();
        writing_ = false;
        wake_.notify_all();
    }
}

void CsvWriter::writeSlices(const SliceSet& set, size_t slices)
{
    for (size_t s = 0; s < slices; ++s)
        writeAll(gzip_ ? set.gzip[s].data() : set.text[s].data.get(), set.size[s]);
}

void CsvWriter::waitForBlockThread()
{
    if (!writer_.joinable())
        return;
    std::unique_lock<std::mutex> hold(lock_);
    wake_.wait(hold, [this] { return !busy_; });
    if (thrown_)
        std::rethrow_exception(thrown_);
}

void CsvWriter::waitForWriter()
{
    if (!writer_.joinable())
        return;
    std::unique_lock<std::mutex> hold(lock_);
    wake_.wait(hold, [this] { return !busy_ && !writing_; });
    if (thrown_)
        std::rethrow_exception(thrown_);
}

void CsvWriter::handOver(size_t rows)
{
    // The team a parallel region started on the calling thread would get:
    // one thread inside another region unless nesting is allowed.
    const int team = omp_get_active_level() >= omp_get_max_active_levels() ? 1 : threads_;
    if (!writer_.joinable() && !writerFailed_) {
        try {
            writer_ = startSignalFreeThread([this] { writerLoop(); });
        } catch (const std::system_error&) {
            writerFailed_ = true;
        }
    }
    if (writerFailed_) {
        writeSlices(sets_[0], formatSlices(block_.data(), rows, team, sets_[0]));
        return;
    }
    waitForBlockThread();
    block_.swap(blockInFlight_);
    {
        std::lock_guard<std::mutex> hold(lock_);
        inFlightRows_ = rows;
        inFlightTeam_ = team;
        busy_ = true;
    }
    wake_.notify_all();
}

char* CsvWriter::formatDouble(char* out, double value)
{
    if (std::isnan(value)) {
        std::memcpy(out, "nan", 3);
        return out + 3;
    }
    // Shortest round-trip form; infinities come out as "inf" and "-inf".
    char* const end = std::to_chars(out, out + kCellRoom, value).ptr;
    if (!std::isfinite(value))
        return end;
    // An integral value in fixed notation ("309", "-0") gets ".0", so that a
    // reader infers a floating type from the text whatever the data.
    for (const char* p = out; p < end; ++p)
        if (*p == '.' || *p == 'e')
            return end;
    std::memcpy(end, ".0", 2);
    return end + 2;
}

void CsvWriter::appendName(std::vector<char>& out, const QString& name, char delimiter)
{
    const QByteArray text = name.toUtf8();
    bool quote = false;
    for (char c : text)
        if (c == delimiter || c == '"' || c == '\n' || c == '\r')
            quote = true;
    if (!quote) {
        out.insert(out.end(), text.begin(), text.end());
        return;
    }
    out.push_back('"');
    for (char c : text) {
        if (c == '"')
            out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
}

void CsvWriter::writeAll(const char* text, size_t size)
{
    size_t done = 0;
    while (errno_ == 0 && done < size) {
        const ssize_t n = ::write(fd_, text + done, size - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            errno_ = errno;
            break;
        }
        done += size_t(n);
    }
    bytes_ += int64_t(done);
}

void CsvWriter::writeBuffer()
{
    if (used_ == 0)
        return;
    waitForWriter();
    if (gzip_) {
        ensureCompressors();
        const size_t size = compressors_[0]->compress(buffer_.data(), used_, gzipBuffer_);
        writeAll(gzipBuffer_.data(), size);
    } else {
        writeAll(buffer_.data(), used_);
    }
    used_ = 0;
}

bool CsvWriter::flush()
{
    writeBlock();
    writeBuffer();
    waitForWriter();
    return errno_ == 0;
}

void CsvWriter::ensureRoom(size_t bytes)
{
    if (buffer_.size() - used_ < bytes) {
        writeBuffer();
        if (buffer_.size() < bytes)
            buffer_.resize(bytes);
    }
}

size_t CsvWriter::lineRoom() const
{
    size_t room = codes_.size() * kCellRoom + 1;
    for (const KeyText* text : keyText_)
        if (text)
            room += text->cellRoom();
    return room;
}

void CsvWriter::setKeyText(int column, const KeyText* text)
{
    if (keyText_.size() <= size_t(column))
        keyText_.resize(size_t(column) + 1, nullptr);
    keyText_[size_t(column)] = text;
}

void CsvWriter::writeHeader(const OneRow& row)
{
    if (headerWritten_)
        return;
    headerWritten_ = true;
    const int n = row.numberOfColumns();
    codes_.resize(size_t(n));
    wide_.resize(size_t(n));
    rowBytes_ = 0;
    std::vector<char> line;
    for (int i = 0; i < n; ++i) {
        codes_[size_t(i)] = row.metaType(i).code;
        wide_[size_t(i)] = codes_[size_t(i)] == MetaInfo::Double;
        rowBytes_ += wide_[size_t(i)] ? sizeof(double) : sizeof(uint32_t);
        if (i > 0)
            line.push_back(delimiter_);
        appendName(line, row.colName(i), delimiter_);
    }
    line.push_back('\n');
    block_.assign(std::max<size_t>(1, kBlockRows * rowBytes_), 0);
    blockInFlight_.assign(block_.size(), 0);
    stage_.assign(std::max<size_t>(1, kStageRows * rowBytes_), 0);
    held_ = 0;
    staged_ = 0;
    ensureRoom(line.size());
    std::memcpy(buffer_.data() + used_, line.data(), line.size());
    used_ += line.size();
}

char* CsvWriter::formatRow(char* p, const unsigned char* raw) const
{
    const size_t n = codes_.size();
    for (size_t i = 0; i < n; ++i) {
        if (codes_[i] == MetaInfo::Double) {
            double d;
            std::memcpy(&d, raw, sizeof d);
            raw += sizeof d;
            p = formatDouble(p, d);
        } else {
            uint32_t k;
            std::memcpy(&k, raw, sizeof k);
            raw += sizeof k;
            if (i < keyText_.size() && keyText_[i])
                p = keyText_[i]->write(p, k, delimiter_);
            else
                p = std::to_chars(p, p + kCellRoom, k).ptr;
        }
        *p++ = delimiter_;
    }
    if (n > 0)
        --p;
    *p++ = '\n';
    return p;
}

void CsvWriter::moveStage()
{
    std::memcpy(block_.data() + held_ * rowBytes_, stage_.data(), staged_ * rowBytes_);
    held_ += staged_;
    staged_ = 0;
}

void CsvWriter::writeBlock()
{
    moveStage();
    const size_t rows = held_;
    held_ = 0;
    if (rows == 0 || errno_ != 0)
        return;
    if (rows < kParallelRows || threads_ <= 1) {
        const unsigned char* raw = block_.data();
        const size_t room = lineRoom();
        for (size_t r = 0; r < rows; ++r) {
            ensureRoom(room);
            if (errno_ != 0)
                return;
            used_ = size_t(formatRow(buffer_.data() + used_, raw + r * rowBytes_) - buffer_.data());
        }
        return;
    }
    // The text before the block goes first.
    writeBuffer();
    if (errno_ != 0)
        return;
    handOver(rows);
}

void CsvWriter::formatClaimed(size_t member, std::unique_lock<std::mutex>& hold)
{
    // Slice s holds rows [s*rows/slices, (s+1)*rows/slices). Each member
    // formats (and compresses, with its own compressor) the slices it
    // claims, one at a time, until none is left.
    while (member < teamSize_ && teamNext_ < teamSlices_) {
        const size_t s = teamNext_++;
        const unsigned char* const raw = teamRaw_;
        SliceSet& set = *teamSet_;
        const size_t rows = teamRows_, slices = teamSlices_;
        hold.unlock();
        const size_t lo = rows * s / slices;
        const size_t hi = rows * (s + 1) / slices;
        char* const text = set.text[s].data.get();
        char* p = text;
        for (size_t r = lo; r < hi; ++r)
            p = formatRow(p, raw + r * rowBytes_);
        set.size[s] = size_t(p - text);
        std::exception_ptr thrown;
        // Within the bound formatSlices set; a compressor's first use
        // allocates its state.
        if (gzip_) {
            try {
                set.size[s] = compressors_[member]->compress(text, set.size[s], set.gzip[s]);
            } catch (...) {
                thrown = std::current_exception();
            }
        }
        hold.lock();
        if (thrown && !teamThrown_)
            teamThrown_ = thrown;
        if (++teamFinished_ == teamSlices_)
            teamDone_.notify_one();
    }
}

int CsvWriter::ensureHelpers(int team)
{
    while (helpers_.size() + 1 < size_t(team) && !helpersFailed_) {
        const size_t member = helpers_.size() + 1;
        try {
            helpers_.push_back(startSignalFreeThread([this, member] { helperLoop(member); }));
        } catch (const std::system_error&) {
            helpersFailed_ = true;  // the team is the helpers that started
        }
    }
    return std::min(int(helpers_.size()), team - 1);
}

void CsvWriter::helperLoop(size_t member)
{
    uint64_t seen = 0;
    std::unique_lock<std::mutex> hold(teamLock_);
    while (true) {
        teamWake_.wait(hold, [&] { return teamRound_ != seen || teamQuit_; });
        if (teamQuit_)
            return;
        seen = teamRound_;
        // A member that wakes late finds fewer slices left, or none (its
        // round may even be over: it then takes what the current one has).
        formatClaimed(member, hold);
    }
}

size_t CsvWriter::formatSlices(const unsigned char* raw, size_t rows, int team, SliceSet& set)
{
    // kSlicesPerThread slices of contiguous rows per thread of threads_,
    // sized before the threads start: nothing inside allocates.
    const size_t room = lineRoom();
    const size_t slices = size_t(threads_) * kSlicesPerThread;
    const size_t sliceRows = (rows + slices - 1) / slices;
    if (set.text.size() < slices) {
        set.text.resize(slices);
        set.size.resize(slices);
    }
    for (size_t s = 0; s < slices; ++s)
        if (set.text[s].room < sliceRows * room) {
            // Not cleared: only what is formatted is touched.
            set.text[s].data = std::make_unique_for_overwrite<char[]>(sliceRows * room);
            set.text[s].room = sliceRows * room;
        }
    if (gzip_) {
        ensureCompressors();
        set.gzip.resize(std::max(set.gzip.size(), slices));
        const size_t bound = compressors_[0]->bound(sliceRows * room);
        for (size_t s = 0; s < slices; ++s)
            if (set.gzip[s].size() < bound)
                set.gzip[s].resize(bound);
    }

    // A team of `team` members: the block thread and team - 1 helpers.
    const size_t size = size_t(ensureHelpers(team)) + 1;
    {
        std::lock_guard<std::mutex> hold(teamLock_);
        teamRaw_ = raw;
        teamSet_ = &set;
        teamRows_ = rows;
        teamSize_ = size;
        teamSlices_ = slices;
        teamNext_ = 0;
        teamFinished_ = 0;
        ++teamRound_;
    }
    if (size > 1)
        teamWake_.notify_all();
    {
        std::unique_lock<std::mutex> hold(teamLock_);
        formatClaimed(0, hold);
        teamDone_.wait(hold, [this] { return teamFinished_ == teamSlices_; });
        if (teamThrown_)
            std::rethrow_exception(std::exchange(teamThrown_, nullptr));
    }
    lastTeam_ = int(size);
    return slices;
}

void CsvWriter::rowReady(const OneRow& row)
{
    if (!headerWritten_)
        writeHeader(row);
    if (errno_.load(std::memory_order_relaxed) != 0)
        return;
    // Fixed-size copies by the column's width (known since the header); the
    // members are read once, before the stores into the stage.
    const size_t n = codes_.size();
    const unsigned char* const wide = wide_.data();
    const size_t staged = staged_;
    unsigned char* raw = stage_.data() + staged * rowBytes_;
    for (size_t i = 0; i < n; ++i) {
        const void* v = row.value(int(i));
        if (wide[i]) {
            uint64_t cell = 0;
            if (v)
                std::memcpy(&cell, v, sizeof cell);
            std::memcpy(raw, &cell, sizeof cell);
            raw += sizeof cell;
        } else {
            uint32_t cell = 0;
            if (v)
                std::memcpy(&cell, v, sizeof cell);
            std::memcpy(raw, &cell, sizeof cell);
            raw += sizeof cell;
        }
    }
    ++rows_;
    staged_ = staged + 1;
    if (staged + 1 == kStageRows) {
        moveStage();
        if (held_ == kBlockRows)
            writeBlock();
    }
}
