#include "app/hosting/AutoIds.h"

#include "app/hosting/ArcFeed.h"
#include "app/table/CsvReader.h"
#include "app/table/RmatSpec.h"
#include "host/FileName.h"
#include "host/GlobalParameters.h"

#include <algorithm>
#include <cmath>

#include <sys/stat.h>

namespace {

constexpr uint64_t kPollRows = 1024;

// A cell of 1 to 18 digits without a leading zero (or "0"), the common
// case, read here rather than by the general parses: as a node cell it is
// the number IdentifierMap::classify reads, as a weight the value the
// operator reads (exact below 2^53, correctly rounded above).
bool shortDecimal(std::string_view t, uint64_t* value)
{
    if (t.empty() || t.size() > 18 || (t[0] == '0' && t.size() > 1))
        return false;
    uint64_t v = 0;
    for (const char c : t) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + uint64_t(c - '0');
    }
    *value = v;
    return true;
}

IdentifierMap::Cell identifierCell(std::string_view text)
{
    IdentifierMap::Cell cell;
    if (!shortDecimal(text, &cell.value))
        return IdentifierMap::classify(text);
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
    uint32_t key = 0;
    if (plainOk_)
        plainOk_ = cell.number ? cell.value <= maxNodeIdx_ : cell::parseKey(cell.text, &key) && key <= maxNodeIdx_;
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
    else
        numeric_ = false;
    return true;
}

IdsMode preScanIds(const QString& path, char delimiter, const ArcFeedSetup& setup, const GlobalParameters* run)
{
    // Only a regular file can be read twice; opening a FIFO would even wait
    // for its writer.
    struct stat st;
    if (path == QLatin1String("-") || ::stat(fileNameBytes(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return IdsMode::Auto;
    QString error;
    const std::unique_ptr<CsvReader> table = CsvReader::open(path, delimiter, &error);
    if (!table || !table->readHeader())
        return IdsMode::Auto;
    const OneRow* header = table->layout();
    const QString* names[3] = {&setup.a, &setup.b, &setup.w};
    int column[3];
    for (int k = 0; k < 3; ++k)
        if ((column[k] = header->getIndexOfColumn(*names[k])) < 0)
            return IdsMode::Auto;
    if (setup.w == setup.a || setup.w == setup.b)
        return IdsMode::Auto;

    AutoIdsScan scan(setup.maxNodeIdx);
    uint64_t rows = 0;
    while (const OneRow* row = table->nextRow()) {
        if (++rows % kPollRows == 0 && run && !run->runGoesOn())
            return IdsMode::Auto;
        bool ok = true;
        uint64_t digits = 0;
        const double w =
            shortDecimal(row->textCell(column[2]), &digits) ? double(digits) : row->colAsDouble(column[2], &ok);
        const bool goesOn = scan.row(row->textCell(column[0]), row->textCell(column[1]), ok, w);
        if (!scan.plainPossible())
            return IdsMode::Auto;
        if (!goesOn)
            break;
    }
    // A read stopped by a signal is the run's stop, not the table's end.
    if (table->interrupted())
        return IdsMode::Auto;
    return scan.plain() ? IdsMode::Plain : IdsMode::Auto;
}

IdsMode rmatIds(const RmatSpec& spec, const ArcFeedSetup& setup)
{
    const bool columns = setup.a == QLatin1String("A") && setup.b == QLatin1String("B") &&
                         setup.w == QLatin1String("Weight");
    return columns && (uint64_t(4) << spec.scale) <= setup.maxNodeIdx ? IdsMode::Plain : IdsMode::Auto;
}
