#include "app/table/CsvReader.h"
#include "app/table/CsvBlock.h"
#include "app/table/QuotedCell.h"
#include "app/table/UnquotedFields.h"

#include "host/FileName.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <malloc.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The longest row (with its line end) the buffer grows to hold; a longer one
// is refused before more of it is read.
constexpr size_t kMaxRowBytes = size_t(64) << 20;

size_t countNewlines(const char* p, const char* e)
{
    size_t n = 0;
    while ((p = static_cast<const char*>(std::memchr(p, '\n', size_t(e - p))))) {
        ++n;
        ++p;
    }
    return n;
}

}  // namespace

CsvReader::CsvReader(int fd, QString displayName, char delimiter, int64_t sizeHint, size_t bufferSize)
    : input_(std::make_unique<TableInput>(fd, displayName)), name_(std::move(displayName)), delimiter_(delimiter),
      fileSize_(sizeHint), buffer_(std::max<size_t>(bufferSize, 4) + 1)
{
    buffer_[0] = '\n';
}

CsvReader::~CsvReader() = default;

std::unique_ptr<CsvReader> CsvReader::open(const QString& path, char delimiter, QString* error)
{
    int fd = -1;
    QString name = path;
    if (path == QLatin1String("-")) {
        fd = ::fcntl(0, F_DUPFD_CLOEXEC, 3);
        name = QStringLiteral("standard input");
    } else {
        fd = ::open(fileNameBytes(path).constData(), O_RDONLY | O_CLOEXEC);
    }
    if (fd < 0) {
        *error = QStringLiteral("ERROR: cannot open '%1': %2.").arg(name, QString::fromLocal8Bit(std::strerror(errno)));
        return nullptr;
    }
    int64_t size = -1;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        size = int64_t(st.st_size);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    }
    auto reader = std::make_unique<CsvReader>(fd, name, delimiter, size);
    if (size >= ReadAheadFrom && readAheadWorkers() > 0)
        reader->readAhead(ReadAheadBlockBytes, readAheadWorkers());
    return reader;
}

int CsvReader::usableProcessors()
{
    // Those of taskset, not the machine's.
    cpu_set_t set;
    CPU_ZERO(&set);
    return ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : int(std::thread::hardware_concurrency());
}

int CsvReader::readAheadWorkers()
{
    const int cores = usableProcessors();
    return cores < 2 ? 0 : std::clamp(cores - 2, 1, 4);
}

void CsvReader::readAhead(size_t blockBytes, int workers)
{
    readsAhead_ = true;
    readAhead_.blockBytes = blockBytes;
    readAhead_.workers = workers;
}

double CsvReader::progress() const
{
    if (fileSize_ <= 0)
        return fileSize_ == 0 ? 1.0 : -1.0;
    return std::min(1.0, double(rawConsumed_.load(std::memory_order_relaxed)) / double(fileSize_));
}

void CsvReader::fail(int64_t line, const char* what)
{
    if (error_.isEmpty())
        error_ = QStringLiteral("ERROR: file '%1' line %2: %3").arg(name_).arg(line).arg(QString::fromLatin1(what));
}

void CsvReader::failText(const QString& text)
{
    if (error_.isEmpty()) {
        error_ = text;
        inputFault_ = true;
    }
}

// Moves the unconsumed text to the front of the buffer (doubling the buffer
// when it is full) and appends what the input has. False on a fault.
bool CsvReader::refill()
{
    if (eof_)
        return true;
    if (begin_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    // The last byte of the buffer is kept for the sentinel. A full buffer
    // holds one unfinished row.
    if (end_ == buffer_.size() - 1) {
        if (end_ >= kMaxRowBytes) {
            fail(line_, "row longer than 64 MiB.");
            return false;
        }
        buffer_.resize(std::min((buffer_.size() - 1) * 2, kMaxRowBytes) + 1);
    }
    size_t got = 0;
    const bool read = input_->read(buffer_.data() + end_, buffer_.size() - 1 - end_, &got);
    rawConsumed_.store(input_->consumed(), std::memory_order_relaxed);
    if (!read) {
        buffer_[end_] = '\n';
        if (input_->interrupted())
            interrupted_ = true;
        else
            failText(input_->error());
        return false;
    }
    if (got == 0)
        eof_ = true;
    end_ += got;
    buffer_[end_] = '\n';
    textBytes_ += int64_t(got);
    return true;
}

bool CsvReader::readHeader()
{
    if (headerRead_)
        return true;
    if (failed() || interrupted_)
        return false;
    // The byte order mark needs the first three bytes.
    while (end_ - begin_ < 3 && !eof_)
        if (!refill())
            return false;
    if (end_ - begin_ >= 3 && std::memcmp(buffer_.data() + begin_, "\xEF\xBB\xBF", 3) == 0)
        begin_ += 3;
    std::vector<std::string_view> cells;
    while (true) {
        const Split s = splitRow(cells, true);
        if (s == Split::Fault)
            return false;
        if (s == Split::End) {
            fail(1, "no header line.");
            return false;
        }
        if (s == Split::Row)
            break;
        if (!refill())
            return false;
    }
    if (cells.size() == 1 && cells[0].empty()) {
        fail(1, "empty header line.");
        return false;
    }
    columns_ = cells.size();
    row_.setNumberOfColumns(int(columns_));
    header_.clear();
    for (size_t i = 0; i < columns_; ++i) {
        const QString name = QString::fromUtf8(cells[i].data(), qsizetype(cells[i].size()));
        row_.setColName(int(i), name);
        header_ << name;
    }
    cells_.assign(columns_, std::string_view());
    headerRead_ = true;
    return true;
}

OneRow* CsvReader::nextRow()
{
    // Reading ahead, the common case first: the next row of the block at hand.
    if (block_ && blockRow_ < block_->rows)
        return nextRowOfBlock();
    if (!headerRead_ && !readHeader())
        return nullptr;
    if (failed() || interrupted_)
        return nullptr;
    if (readsAhead_)
        return nextBlockRow();
    while (true) {
        const Split s = splitRow(cells_, false);
        if (s == Split::Row) {
            row_.setTextCells(cells_.data());
            return &row_;
        }
        if (s == Split::Fault || s == Split::End)
            return nullptr;
        if (!refill())
            return nullptr;
    }
}

CsvReader::PlainLines CsvReader::plainLines()
{
    if (!headerRead_ || readsAhead_ || failed() || interrupted_ || scanMode_ != Scan::Plain || scanned_ != 0 ||
        blankLine_ != 0 || begin_ == end_)
        return {};
    char* const p = buffer_.data() + begin_;
    char* const e = buffer_.data() + end_;
    char* const nl = static_cast<char*>(memrchr(p, '\n', size_t(e - p)));
    if (!nl)
        return {};
    return {p, nl + 1, e};
}

void CsvReader::takePlainRows(size_t bytes, int64_t rows)
{
    if (rows == 0)
        return;
    // As splitRow leaves them after each of these rows: the bytes up to each
    // line end examined, the last row's line at hand.
    begin_ += bytes;
    examined_ += int64_t(bytes) - rows;
    rowLine_ = line_ + rows - 1;
    line_ += rows;
}

std::unique_ptr<CsvBlockPipeline> CsvReader::blocksAfterHeader(CsvBlockPipeline::Options options)
{
    if (!headerRead_)
        return nullptr;
    // The text after the header is the pipeline's first.
    const std::string_view leftover(buffer_.data() + begin_, end_ - begin_);
    textBytes_ -= int64_t(leftover.size());
    auto pipeline =
        std::make_unique<CsvBlockPipeline>(std::move(input_), leftover, eof_, delimiter_, columns_, std::move(options));
    std::vector<char>().swap(buffer_);
    begin_ = end_ = 0;
    eof_ = true;
    return pipeline;
}

// nextRow when reading ahead: the rows of the pipeline's blocks in turn.
// The blank-line rule across blocks is applied here: a blank line that ends
// one block is a fault once a later block brings a record (unless that
// record's quote is unterminated, which is found first).
OneRow* CsvReader::nextBlockRow()
{
    return blockWithRows() ? nextRowOfBlock() : nullptr;
}

bool CsvReader::readyRows(RowRun* run)
{
    if (!(block_ && blockRow_ < block_->rows)) {
        if (!readsAhead_ || (!headerRead_ && !readHeader()) || failed() || interrupted_ || !blockWithRows())
            return false;
    }
    blockCells();
    const size_t at = blockRow_ * columns_;
    run->cells = block_->cells.data() + at;
    run->values = block_->values.data() + at;
    run->rows = block_->rows - blockRow_;
    run->columns = columns_;
    return true;
}

void CsvReader::takeRows(size_t n)
{
    blockRow_ += n;
    if (block_->numberRows) {
        // No cells: the row at hand is left empty.
        rowLine_ = blockLine_ + int64_t(blockRow_ - 1);
        row_.setTextCells(cells_.data());
        return;
    }
    rowLine_ = blockLine_ + block_->rowLines[blockRow_ - 1];
    // The last row taken is the row at hand, as after nextRow.
    const size_t at = (blockRow_ - 1) * columns_;
    row_.setTextCells(block_->cells.data() + at, block_->values.data() + at);
}

void CsvReader::wantNumbers(int a, int b, int w)
{
    if (!readsAhead_ || pipeline_ || a < 0 || b < 0 || w < 0)
        return;
    numberColumns_ = NumberColumns{size_t(a), size_t(b), size_t(w)};
    numbers_.store(true, std::memory_order_relaxed);
}

void CsvReader::stopNumbers() { numbers_.store(false, std::memory_order_relaxed); }

bool CsvReader::readyNumbers(NumberRun* run)
{
    if (!numbers_.load(std::memory_order_relaxed))
        return false;
    if (!(block_ && blockRow_ < block_->rows)) {
        if (!readsAhead_ || (!headerRead_ && !readHeader()) || failed() || interrupted_ || !blockWithRows())
            return false;
    }
    if (!block_->numberRows)
        return false;
    run->ids = block_->numberIds.data() + 2 * blockRow_;
    run->weights = block_->numberWeights.data() + blockRow_;
    run->rows = block_->rows - blockRow_;
    return true;
}

void CsvReader::blockCells()
{
    if (block_->numberRows) [[unlikely]]
        parseCsvBlock(*block_, delimiter_, columns_);
}

bool CsvReader::blockWithRows()
{
    if (!pipeline_) {
        CsvBlockPipeline::Options options = readAhead_;
        if (numbers_.load(std::memory_order_relaxed) && !options.split && !options.newBlock) {
            // Blocks of number rows as numbers only while they are wanted.
            options.split = [this](CsvBlock& block) {
                if (!numbers_.load(std::memory_order_relaxed) ||
                    !parseNumberBlock(block, delimiter_, columns_, numberColumns_))
                    parseCsvBlock(block, delimiter_, columns_);
            };
        }
        pipeline_ = blocksAfterHeader(options);
    }
    while (true) {
        if (block_) {
            if (blockRow_ < block_->rows)
                return true;
            if (block_->fault) {
                fail(blockLine_ + block_->faultLine, block_->faultWhat.c_str());
                endReadAhead();
                return false;
            }
            line_ = blockLine_ + block_->lines;
            if (blankLine_ == 0 && block_->trailingBlank != 0)
                blankLine_ = blockLine_ + block_->trailingBlank - 1;
            pipeline_->release(block_);
            block_ = nullptr;
        }
        CsvBlock* const b = pipeline_->next();
        if (!b) {
            const CsvBlockPipeline::End end = pipeline_->end();
            const QString inputError = pipeline_->inputError();
            endReadAhead();
            switch (end) {
            case CsvBlockPipeline::End::Clean:
                break;
            case CsvBlockPipeline::End::RowTooLong:
                fail(line_, "row longer than 64 MiB.");
                break;
            case CsvBlockPipeline::End::InputFault:
                failText(inputError);
                break;
            case CsvBlockPipeline::End::Interrupted:
                interrupted_ = true;
                break;
            }
            return false;
        }
        block_ = b;
        blockRow_ = 0;
        blockLine_ = line_;
        textBytes_ += int64_t(b->size);
        examined_ += b->scanned + int64_t(b->size);
        rawConsumed_.store(b->rawConsumed, std::memory_order_relaxed);
        if (blankLine_ != 0 && b->lead == CsvBlock::Lead::Other) {
            fail(blankLine_, "blank line inside the table.");
            endReadAhead();
            return false;
        }
    }
}

// The next row of block_, which has one more.
OneRow* CsvReader::nextRowOfBlock()
{
    blockCells();
    const size_t at = blockRow_ * columns_;
    row_.setTextCells(block_->cells.data() + at, block_->values.data() + at);
    rowLine_ = blockLine_ + block_->rowLines[blockRow_];
    ++blockRow_;
    return &row_;
}

// The table has ended: the pipeline's threads and blocks go now, the row is
// left with empty cells.
void CsvReader::endReadAhead()
{
    row_.setTextCells(cells_.data());
    block_ = nullptr;
    pipeline_.reset();
    // The blocks' rows were allocated on the splitting threads, in their own
    // heaps: given back to the system now rather than kept for threads that
    // are gone.
    ::malloc_trim(0);
    readsAhead_ = false;
    eof_ = true;
}

// One row from begin_: Row (cells filled, begin_ advanced), End, NeedMore
// (nothing consumed) or Fault. Blank lines are skipped here; one that is
// followed by a row is a fault.
CsvReader::Split CsvReader::splitRow(std::vector<std::string_view>& cells, bool header)
{
    while (true) {
        if (begin_ == end_)
            return eof_ ? Split::End : Split::NeedMore;
        char* const p = buffer_.data() + begin_;
        char* const e = buffer_.data() + end_;
        if (scanMode_ != Scan::Plain)
            return splitQuoted(cells, header);  // a quoted row cut by the buffer's end
        if (!header) {
            if (scanned_ > 0) {
                // The row was cut by the buffer's end before: look for its
                // end (or a quote) in the new bytes only.
                char* const from = p + scanned_;
                char* q = from;
                while (*q != '\n' && *q != '"')
                    ++q;
                examined_ += q - from;
                if (q == e && !eof_) {
                    scanned_ = size_t(e - p);
                    return Split::NeedMore;
                }
                scanned_ = 0;  // the whole row is in the buffer: split it below
            }
            // One pass over the line: fields end at the delimiter, the line
            // at '\n' (the sentinel after the text stops the scan at e); a
            // quote hands the row to the quoted splitter.
            const char d = delimiter_;
            const size_t n = columns_;
            std::string_view* out = cells.data();
            size_t k = 0;
            char* f = p;
            char* const q = splitUnquotedFields(p, e, d, n, out, k, f);
            examined_ += q - p;
            if (*q == '"')
                return splitQuoted(cells, header);
            if (q == e && !eof_) {
                scanned_ = size_t(e - p);  // no line end and no quote up to e
                return Split::NeedMore;
            }
            char* const next = q == e ? e : q + 1;
            char* lineEnd = q;
            if (lineEnd > f && lineEnd[-1] == '\r')
                --lineEnd;
            if (k == 0 && lineEnd == p) {
                if (blankLine_ == 0)
                    blankLine_ = line_;
                begin_ = size_t(next - buffer_.data());
                ++line_;
                continue;
            }
            if (blankLine_ != 0) {
                fail(blankLine_, "blank line inside the table.");
                return Split::Fault;
            }
            if (k < n)
                out[k] = std::string_view(f, size_t(lineEnd - f));
            ++k;
            if (k != n) {
                fail(line_, fieldCountText(size_t(k), size_t(n)).c_str());
                return Split::Fault;
            }
            rowLine_ = line_;
            ++line_;
            begin_ = size_t(next - buffer_.data());
            return Split::Row;
        }
        // The header: its line end and quotes by memchr, then the cells.
        // The line end is looked for in the bytes not yet examined only.
        char* const from = p + scanned_;
        char* nl = static_cast<char*>(std::memchr(from, '\n', size_t(e - from)));
        examined_ += (nl ? nl : e) - from;
        if (!nl && !eof_) {
            scanned_ = size_t(e - p);
            return Split::NeedMore;
        }
        scanned_ = 0;
        char* lineEnd = nl ? nl : e;
        examined_ += lineEnd - p;
        if (std::memchr(p, '"', size_t(lineEnd - p)))
            return splitQuoted(cells, header);
        char* const next = nl ? nl + 1 : e;
        if (lineEnd > p && lineEnd[-1] == '\r')
            --lineEnd;
        const char d = delimiter_;
        char* f = p;
        cells.clear();
        for (char* q = p;; ++q) {
            if (q == lineEnd || *q == d) {
                cells.emplace_back(f, size_t(q - f));
                if (q == lineEnd)
                    break;
                f = q + 1;
            }
        }
        rowLine_ = line_;
        ++line_;
        begin_ = size_t(next - buffer_.data());
        return Split::Row;
    }
}

// A row with at least one quote in its first line. The first pass finds the
// row's end (it may span lines) without changing the buffer, so that a row
// cut by the buffer's end can be retried after a refill; the second pass
// splits it and unescapes quoted fields in place.
CsvReader::Split CsvReader::splitQuoted(std::vector<std::string_view>& cells, bool header)
{
    char* const p = buffer_.data() + begin_;
    char* const e = buffer_.data() + end_;
    const char d = delimiter_;

    // Pass 1: the row's end. A row cut by the buffer's end resumes where
    // the last pass stopped (scanned_, in the state scanMode_), so a long row
    // arriving in small reads is examined once, not once per read.
    char* rowEnd = nullptr;  // the '\n' ending the row, or e at the end of input
    {
        char* q = p;
        Scan mode = Scan::FieldStart;
        if (scanMode_ != Scan::Plain) {
            q = p + scanned_;
            mode = scanMode_;
        }
        char* const from = q;
        auto needMore = [&](char* at, Scan state) {
            examined_ += at - from;
            scanned_ = size_t(at - p);
            scanMode_ = state;
            return Split::NeedMore;
        };
        while (true) {
            if (mode == Scan::FieldStart) {
                if (q == e && !eof_)
                    return needMore(q, Scan::FieldStart);  // the next byte may open a quote
                if (q < e && *q == '"') {
                    quoteStart_ = size_t(q - p);
                    ++q;
                    mode = Scan::InQuote;
                } else {
                    mode = Scan::InField;
                }
            }
            if (mode == Scan::InQuote) {
                char* c = static_cast<char*>(std::memchr(q, '"', size_t(e - q)));
                if (!c) {
                    if (!eof_)
                        return needMore(e, Scan::InQuote);
                    fail(line_ + int64_t(countNewlines(p, p + quoteStart_)), "unterminated quoted field.");
                    return Split::Fault;
                }
                if (c + 1 == e && !eof_)
                    return needMore(c, Scan::InQuote);  // cannot tell "" from a closing quote yet
                if (c + 1 < e && c[1] == '"') {
                    q = c + 2;
                    continue;
                }
                q = c + 1;
                mode = Scan::InField;
            }
            // Unquoted text (or what follows a closing quote) up to the delimiter or line end.
            while (q < e && *q != d && *q != '\n')
                ++q;
            if (q == e) {
                if (!eof_)
                    return needMore(q, Scan::InField);
                rowEnd = e;
                break;
            }
            if (*q == '\n') {
                rowEnd = q;
                break;
            }
            ++q;  // past the delimiter
            mode = Scan::FieldStart;
        }
        examined_ += rowEnd - from;
        scanned_ = 0;
        scanMode_ = Scan::Plain;
    }
    if (blankLine_ != 0) {
        fail(blankLine_, "blank line inside the table.");
        return Split::Fault;
    }

    // Pass 2: split and unescape.
    examined_ += rowEnd - p;
    char* lineEnd = rowEnd;
    if (lineEnd > p && lineEnd[-1] == '\r')
        --lineEnd;
    if (header)
        cells.clear();
    size_t k = 0;
    char* q = p;
    while (true) {
        std::string_view cell;
        if (q < lineEnd && *q == '"') {
            cell = unquoteCell(q, rowEnd);
            if (q < lineEnd && *q != d) {
                fail(line_ + int64_t(countNewlines(p, q)), "text after a closing quote.");
                return Split::Fault;
            }
        } else {
            char* const start = q;
            while (q < lineEnd && *q != d)
                ++q;
            cell = std::string_view(start, size_t(q - start));
        }
        if (header)
            cells.push_back(cell);
        else if (k < columns_)
            cells[k] = cell;
        ++k;
        if (q >= lineEnd)
            break;
        ++q;  // past the delimiter
    }
    if (!header && k != columns_) {
        fail(line_, fieldCountText(size_t(k), size_t(columns_)).c_str());
        return Split::Fault;
    }
    rowLine_ = line_;
    line_ += int64_t(countNewlines(p, rowEnd)) + (rowEnd < e ? 1 : 0);
    begin_ = size_t((rowEnd < e ? rowEnd + 1 : e) - buffer_.data());
    return Split::Row;
}
