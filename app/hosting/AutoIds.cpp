#include "app/hosting/AutoIds.h"

#include "app/hosting/ArcFeed.h"
#include "app/table/CsvReader.h"
#include "app/table/RmatSpec.h"
#include "host/ShortDigits.h"
#include "app/table/UnquotedFields.h"
#include "host/FileName.h"
#include "host/GlobalParameters.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uint64_t kPollRows = 1024;
// The most workers a pre-scan takes.
constexpr int kPreScanWorkers = 8;

// A cell of 1 to 18 digits without a leading zero (or "0"), the common
// case, read here rather than by the general parses: as a node cell it is
// the number IdentifierMap::classify reads, as a weight the value the
// operator reads (exact below 2^53, correctly rounded above). Up to 8 bytes
// are checked and converted as one word (no branch per digit, whose
// mispredicted loop ends cost the most here); longer cells digit by digit.
inline __attribute__((always_inline)) bool shortDecimal(std::string_view t, uint64_t* value)
{
    const size_t n = t.size();
    if (n - 1 < 8)
        return cell::shortDigits(t, value) && (t[0] != '0' || n == 1);
    if (n == 0 || n > 18 || t[0] == '0')
        return false;
    return cell::decimalDigits(t, UINT64_MAX, value);  // 18 digits never pass 2^64
}

IdentifierMap::Cell identifierCell(std::string_view text)
{
    IdentifierMap::Cell cell;
    if (!shortDecimal(text, &cell.value))
        return IdentifierMap::classifyDigits(text);
    cell.text = text;
    cell.number = true;
    return cell;
}

}  // namespace

bool sparseIdentifiers(uint64_t largest, uint64_t arcs)
{
    return largest >= (uint64_t(1) << 20) && largest / 8 >= arcs;
}

void AutoIdsScan::check(const IdentifierMap::Cell& cell)
{
    if (plainOk_)
        plainOk_ = cell.number && cell.value <= maxNodeIdx_;
    if (IdentifierMap::hasLeadingZeros(cell) && leadingZero_.empty())
        leadingZero_ = std::string(cell.text);
}

bool AutoIdsScan::row(std::string_view a, std::string_view b, bool weightOk, double w)
{
    const IdentifierMap::Cell cells[2] = {identifierCell(a), identifierCell(b)};
    for (const IdentifierMap::Cell& cell : cells) {
        if (!IdentifierMap::valid(cell))
            return false;
        check(cell);
    }
    if (!weightOk || w < 0)
        return false;
    if (w == 0 || std::isnan(w))
        return true;
    ++arcs_;
    if (cells[0].number && cells[1].number)
        largest_ = std::max({largest_, cells[0].value, cells[1].value});
    return true;
}

bool AutoIdsScan::rowOfCells(std::string_view a, std::string_view b, std::string_view weight)
{
    // The common row: three short decimals, two valid identifiers that are
    // numbers and a weight that is no fault, as row() takes them.
    uint64_t va = 0, vb = 0, vw = 0;
    if (shortDecimal(a, &va) && shortDecimal(b, &vb) && shortDecimal(weight, &vw)) {
        plainOk_ = plainOk_ && va <= maxNodeIdx_ && vb <= maxNodeIdx_;
        if (vw != 0) {
            ++arcs_;
            largest_ = std::max({largest_, va, vb});
        }
        return true;
    }
    bool ok = true;
    uint64_t digits = 0;
    double w = 0;
    if (shortDecimal(weight, &digits))
        w = double(digits);
    else if (!(ok = cell::parseDouble(weight, &w)))
        w = 0;
    return row(a, b, ok, w);
}

void AutoIdsScan::append(const AutoIdsScan& later)
{
    if (leadingZero_.empty())
        leadingZero_ = later.leadingZero_;
    plainOk_ = plainOk_ && later.plainOk_;
    largest_ = std::max(largest_, later.largest_);
    arcs_ += later.arcs_;
}

namespace {

// The columns the scan reads, by their index in the header.
struct ScanColumns {
    int a, b, w;
};

// The rows of the whole lines the reader has buffered, split here while
// they are common ones (no quote, as many fields as the header), which
// spares each the reader's own row: the cells are those nextRow would give.
// Stops at the first other line, which nextRow then takes, or where the scan
// ends (*ends) or is stopped (*stopped); the rows taken are given back to
// the reader.
void scanPlainLines(CsvReader& table, ScanColumns c, char d, size_t n, std::string_view* cells,
                    const GlobalParameters* run, AutoIdsScan* scan, uint64_t* rows, bool* ends, bool* stopped)
{
    const CsvReader::PlainLines text = table.plainLines();
    char* p = text.begin;
    int64_t taken = 0;
    while (p < text.end) {
        size_t k = 0;
        char* f = p;
        char* const q = splitUnquotedFields(p, text.readable, d, n, cells, k, f);
        if (*q == '"' || k + 1 != n)
            break;
        char* lineEnd = q;
        if (lineEnd > f && lineEnd[-1] == '\r')
            --lineEnd;
        cells[k] = std::string_view(f, size_t(lineEnd - f));
        if (++*rows % kPollRows == 0 && run && !run->runGoesOn()) {
            *stopped = true;
            return;
        }
        ++taken;
        p = q + 1;
        if (!scan->rowOfCells(cells[c.a], cells[c.b], cells[c.w]) || !scan->plainPossible()) {
            *ends = true;
            break;
        }
    }
    table.takePlainRows(size_t(p - text.begin), taken);
}

// The scan on the calling thread, row after row: false when it was stopped
// (by the run or a signal), *scan the scan of the rows up to the end.
bool scanRows(CsvReader& table, ScanColumns c, char delimiter, const GlobalParameters* run, AutoIdsScan* scan)
{
    const size_t n = size_t(table.header().size());
    std::vector<std::string_view> cells(n);
    uint64_t rows = 0;
    while (true) {
        // The common rows in bulk (a table of two or more columns has no
        // blank line among them), then one row through the reader: the
        // first other one, or the first after a refill.
        if (n >= 2) {
            bool ends = false, stopped = false;
            scanPlainLines(table, c, delimiter, n, cells.data(), run, scan, &rows, &ends, &stopped);
            if (stopped)
                return false;
            if (ends)
                return true;
        }
        const OneRow* row = table.nextRow();
        if (!row)
            break;
        if (++rows % kPollRows == 0 && run && !run->runGoesOn())
            return false;
        const bool goesOn = scan->rowOfCells(row->textCell(c.a), row->textCell(c.b), row->textCell(c.w));
        if (!goesOn || !scan->plainPossible())
            return true;
    }
    // A read stopped by a signal is the run's stop, not the table's end.
    return !table.interrupted();
}

// A block of the parallel scan with the scan of its rows.
struct ScanBlock : CsvBlock {
    explicit ScanBlock(uint32_t maxNodeIdx) : scan(maxNodeIdx) {}
    AutoIdsScan scan;
};

// The rule over the rows of one block, on a worker: it stops the block at
// the row that ends the table or rules plain out.
class BlockScan : public CsvRowVisitor {
public:
    BlockScan(AutoIdsScan* scan, ScanColumns c) : scan_(scan), c_(c) {}
    bool row(const std::string_view* cells) override
    {
        return scan_->rowOfCells(cells[c_.a], cells[c_.b], cells[c_.w]) && scan_->plainPossible();
    }

private:
    AutoIdsScan* scan_;
    ScanColumns c_;
};

// The scan on all cores (see the top of AutoIds.h): false when it was
// stopped by the run or a signal.
bool scanBlocks(CsvReader& table, ScanColumns c, char delimiter, uint32_t maxNodeIdx, PreScanReading reading,
                const GlobalParameters* run, AutoIdsScan* scan)
{
    const size_t columns = size_t(table.header().size());
    CsvBlockPipeline::Options options;
    options.blockBytes = reading.blockBytes;
    options.workers = reading.workers;
    options.newBlock = [maxNodeIdx] { return std::make_unique<ScanBlock>(maxNodeIdx); };
    options.split = [c, delimiter, columns, maxNodeIdx](CsvBlock& block) {
        ScanBlock& b = static_cast<ScanBlock&>(block);
        b.scan = AutoIdsScan(maxNodeIdx);
        BlockScan rows(&b.scan, c);
        visitCsvBlock(b, delimiter, columns, rows);
    };
    const std::unique_ptr<CsvBlockPipeline> blocks = table.blocksAfterHeader(std::move(options));
    // A blank line that ends one block is a fault once a later block brings
    // a record: that block adds nothing.
    bool blankBefore = false;
    while (CsvBlock* const block = blocks->next()) {
        const ScanBlock& b = static_cast<const ScanBlock&>(*block);
        const bool blankInside = blankBefore && b.lead != CsvBlock::Lead::None;
        if (!blankInside)
            scan->append(b.scan);
        const bool ends = blankInside || b.fault || b.stopped;
        blankBefore = blankBefore || b.trailingBlank != 0;
        blocks->release(block);
        if (ends)
            return true;
        if (run && !run->runGoesOn())
            return false;
    }
    return blocks->end() != CsvBlockPipeline::End::Interrupted;
}

}  // namespace

int preScanWorkers()
{
    // The calling thread merges and the reader's thread reads: the others
    // scan. Measured on 15 processors (593 MB of R-MAT arcs): 1.0 GB/s with
    // 4 workers, 2.0 with 8, no more with 12, where the reader's thread
    // bounds it.
    const int cores = CsvReader::usableProcessors();
    return cores < 2 ? 0 : std::clamp(cores - 2, 1, kPreScanWorkers);
}

IdsMode preScanIds(const QString& path, char delimiter, const ArcFeedSetup& setup, const GlobalParameters* run,
                   std::string* leadingZero)
{
    struct stat st;
    PreScanReading reading;
    if (::stat(fileNameBytes(path).constData(), &st) == 0 && st.st_size >= CsvReader::ReadAheadFrom)
        reading = PreScanReading{CsvReader::ReadAheadBlockBytes, preScanWorkers()};
    return preScanIds(path, delimiter, setup, run, reading, leadingZero);
}

IdsMode preScanIds(const QString& path, char delimiter, const ArcFeedSetup& setup, const GlobalParameters* run,
                   PreScanReading reading, std::string* leadingZero)
{
    const std::optional<AutoIdsScan> scan = preScanTable(path, delimiter, setup, run, reading);
    if (!scan || !scan->plain())
        return IdsMode::Auto;
    if (leadingZero)
        *leadingZero = scan->leadingZero();
    return IdsMode::Plain;
}

std::optional<AutoIdsScan> preScanTable(const QString& path, char delimiter, const ArcFeedSetup& setup,
                                        const GlobalParameters* run, PreScanReading reading)
{
    // Only a regular file can be read twice; opening a FIFO would even wait
    // for its writer.
    struct stat st;
    if (path == QLatin1String("-") || ::stat(fileNameBytes(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    const int fd = ::open(fileNameBytes(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    CsvReader table(fd, path, delimiter, int64_t(st.st_size));
    if (!table.readHeader())
        return std::nullopt;
    const OneRow* header = table.layout();
    const QString* names[3] = {&setup.a, &setup.b, &setup.w};
    int column[3];
    for (int k = 0; k < 3; ++k)
        if ((column[k] = header->getIndexOfColumn(*names[k])) < 0)
            return std::nullopt;
    if (setup.w == setup.a || setup.w == setup.b)
        return std::nullopt;

    const ScanColumns c{column[0], column[1], column[2]};
    AutoIdsScan scan(setup.maxNodeIdx);
    const bool done = reading.workers > 0
                          ? scanBlocks(table, c, delimiter, setup.maxNodeIdx, reading, run, &scan)
                          : scanRows(table, c, delimiter, run, &scan);
    if (!done)
        return std::nullopt;
    return scan;
}

IdsMode rmatIds(const RmatSpec& spec, const ArcFeedSetup& setup)
{
    const bool columns = setup.a == QLatin1String("A") && setup.b == QLatin1String("B") &&
                         setup.w == QLatin1String("Weight");
    return columns && (uint64_t(4) << spec.scale) <= setup.maxNodeIdx ? IdsMode::Plain : IdsMode::Auto;
}
