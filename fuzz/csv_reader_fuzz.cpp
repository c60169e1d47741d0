// Fuzzes the table reader and the cell conversions. The input is the table
// text (or gzip data); it is read three times, through readers whose first
// buffer sizes differ and through one that reads ahead in tiny blocks on
// threads of its own, and all readings must give the same header, the same
// cells, the same line numbers and the same fault: the buffer and block
// sizes decide only where the refills and block ends fall (up to a fault of
// the input itself, a read or inflate error, which may let more or less of
// the text before it through).
// Every cell is also converted as a key and as a double, and each
// conversion is checked against a plain definition: a key is decimal digits
// (blanks around them allowed) up to 4294967295; an accepted double is what
// strtod gives for the same text.
#include "app/table/CsvReader.h"
#include "fuzz/FuzzSupport.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Reading {
    QStringList header;
    std::vector<std::vector<std::string>> rows;
    std::vector<int64_t> lines;
    QString error;
    bool inputFault = false;
};

std::string_view trimmed(std::string_view t)
{
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t'))
        t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t'))
        t.remove_suffix(1);
    return t;
}

void checkConversions(const OneRow& row, int i)
{
    const std::string_view text = trimmed(row.textCell(i));
    bool ok = false;
    const uint32_t key = row.colAsKey(i, &ok);
    bool digits = !text.empty(), tooLarge = false;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            digits = false;
        else if (!tooLarge && (value = value * 10 + unsigned(c - '0')) > 0xffffffffu)
            tooLarge = true;
    }
    const bool isKey = digits && !tooLarge;
    fuzz::check(ok == isKey, "key acceptance", QString::fromUtf8(text.data(), qsizetype(text.size())));
    fuzz::check(!ok || key == value, "key value");

    const double d = row.colAsDouble(i, &ok);
    if (ok) {
        const std::string copy(text);
        const double reference = std::strtod(copy.c_str(), nullptr);
        fuzz::check(std::isnan(d) ? std::isnan(reference) : std::memcmp(&d, &reference, sizeof d) == 0,
                    "double value", QString::fromStdString(copy));
    }
    (void)row.col(i);
}

// aheadBlock > 0: the rows read ahead in blocks of that size.
Reading read(const uint8_t* data, size_t size, size_t bufferSize, bool convert, size_t aheadBlock = 0)
{
    Reading r;
    CsvReader reader(fuzz::bytesAsFd(data, size), QStringLiteral("fuzz"), ',', int64_t(size), bufferSize);
    if (aheadBlock > 0)
        reader.readAhead(aheadBlock, 2);
    if (reader.readHeader()) {
        r.header = reader.header();
        while (OneRow* row = reader.nextRow()) {
            fuzz::check(row->numberOfColumns() == r.header.size(), "row width");
            std::vector<std::string> cells;
            for (int i = 0; i < row->numberOfColumns(); ++i) {
                cells.emplace_back(row->textCell(i));
                if (convert)
                    checkConversions(*row, i);
            }
            r.rows.push_back(std::move(cells));
            r.lines.push_back(reader.lineNumber());
        }
    }
    r.error = reader.errorMessage();
    r.inputFault = reader.inputFault();
    fuzz::check(reader.failed() == !r.error.isEmpty(), "failed() and the message disagree");
    fuzz::check(!r.error.contains(QLatin1Char('\n')), "message of more than one line", r.error);
    for (size_t k = 1; k < r.lines.size(); ++k)
        fuzz::check(r.lines[k] > r.lines[k - 1], "line numbers not increasing");
    return r;
}

// Readings that met a fault of the input (a read or inflate error) agree up
// to it: how much text before the fault gets through depends on how much
// is inflated at once, so one reading's rows begin the other's. Which fault
// a damaged gzip stream shows first (truncated, or corrupt further on) may
// depend on it too.
void checkUpToTheInputFault(const Reading& a, const Reading& b)
{
    const Reading& shorter = a.rows.size() <= b.rows.size() ? a : b;
    const Reading& longer = &shorter == &a ? b : a;
    fuzz::check(shorter.header.isEmpty() || longer.header.isEmpty() || shorter.header == longer.header,
                "header differs by buffer size");
    fuzz::check(std::equal(shorter.rows.begin(), shorter.rows.end(), longer.rows.begin()),
                "rows before an input fault differ by buffer size");
    fuzz::check(std::equal(shorter.lines.begin(), shorter.lines.end(), longer.lines.begin()),
                "line numbers before an input fault differ by buffer size");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const Reading tiny = read(data, size, 4, true);
    const Reading small = read(data, size, 4096, false);
    const Reading ahead = read(data, size, 4, true, 5 + size % 11);
    if (tiny.inputFault || small.inputFault || ahead.inputFault) {
        checkUpToTheInputFault(tiny, small);
        checkUpToTheInputFault(tiny, ahead);
        return 0;
    }
    fuzz::check(tiny.header == ahead.header, "header differs reading ahead");
    fuzz::check(tiny.rows == ahead.rows, "rows differ reading ahead");
    fuzz::check(tiny.lines == ahead.lines, "line numbers differ reading ahead");
    fuzz::check(tiny.error == ahead.error, "fault differs reading ahead", tiny.error + " / " + ahead.error);
    fuzz::check(tiny.header == small.header, "header differs by buffer size");
    fuzz::check(tiny.rows == small.rows, "rows differ by buffer size");
    fuzz::check(tiny.lines == small.lines, "line numbers differ by buffer size");
    fuzz::check(tiny.error == small.error, "fault differs by buffer size", tiny.error + " / " + small.error);
    fuzz::check(tiny.inputFault == small.inputFault, "fault kind differs by buffer size");
    return 0;
}
