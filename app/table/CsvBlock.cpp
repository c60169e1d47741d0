#include "app/table/CsvBlock.h"
#include "app/table/QuotedCell.h"
#include "app/table/UnquotedFields.h"

#include <cstdio>
#include <cstring>

namespace {

uint32_t countNewlines(const char* p, const char* e)
{
    uint32_t n = 0;
    while ((p = static_cast<const char*>(std::memchr(p, '\n', size_t(e - p))))) {
        ++n;
        ++p;
    }
    return n;
}

// The quote that closes a quoted field whose text (after the opening
// quote) starts at c: doubled quotes are skipped, a quote at e - 1 is taken
// as closing. Null when there is none before e.
const char* closingQuote(const char* c, const char* e)
{
    while ((c = static_cast<const char*>(std::memchr(c, '"', size_t(e - c)))) && c + 1 < e && c[1] == '"')
        c += 2;
    return c;
}


// Where the splitter puts the rows of a block: in the block itself, each
// cell converted ahead.
struct BlockRows {
    CsvBlock& b;
    const size_t n;

    std::string_view* newRow()
    {
        const size_t at = b.rows * n;
        if (b.cells.size() < at + n) {
            b.cells.resize(at + n + at / 2);
            b.values.resize(b.cells.size());
        }
        return b.cells.data() + at;
    }

    bool finishRow(uint32_t rowLine)
    {
        const size_t at = b.rows * n;
        for (size_t i = 0; i < n; ++i)
            b.values[at + i] = cell::convert(b.cells[at + i]);
        b.rowLines.push_back(rowLine);
        ++b.rows;
        return true;
    }
};

// Or one row at a time, handed to a visitor that may stop the block.
struct VisitedRows {
    CsvBlock& b;
    CsvRowVisitor& visitor;
    std::vector<std::string_view> row;

    std::string_view* newRow() { return row.data(); }

    bool finishRow(uint32_t)
    {
        ++b.rows;
        return visitor.row(row.data());
    }
};

// The splitter of one block: the position, the line and the blank-line
// state as the table's own splitter keeps them.
template <class Rows>
struct Splitter {
    CsvBlock& b;
    Rows& rows;
    const char d;
    const size_t n;
    char* const e;
    char* p;
    uint32_t line = 0;
    uint32_t blank = 0;  // 1 + first blank line not yet followed by a record
    bool stopped = false;  // the rows' taker asked for no more

    bool fault(uint32_t at, std::string what)
    {
        b.fault = true;
        b.faultLine = at;
        b.faultWhat = std::move(what);
        return false;
    }

    // The row's cells are complete: false when its taker wants no more.
    bool finishRow(uint32_t rowLine)
    {
        if (rows.finishRow(rowLine))
            return true;
        stopped = true;
        return false;
    }

    // One record from p: false at a fault.
    bool record()
    {
        std::string_view* out = rows.newRow();
        size_t k = 0;
        char* f = p;
        char* const q = splitUnquotedFields(p, e, d, n, out, k, f);
        if (*q == '"')
            return quoted(out);
        char* const next = q == e ? e : q + 1;
        char* lineEnd = q;
        if (lineEnd > f && lineEnd[-1] == '\r')
            --lineEnd;
        if (k == 0 && lineEnd == p) {
            if (blank == 0)
                blank = line + 1;
            p = next;
            ++line;
            return true;
        }
        if (b.lead == CsvBlock::Lead::None)
            b.lead = CsvBlock::Lead::Other;
        if (blank != 0)
            return fault(blank - 1, "blank line inside the table.");
        if (k < n)
            out[k] = std::string_view(f, size_t(lineEnd - f));
        ++k;
        if (k != n)
            return fault(line, fieldCountText(k, n));
        if (!finishRow(line))
            return false;
        ++line;
        p = next;
        return true;
    }

    // A record with a quote in its first line: its end first (it may span
    // lines), then its fields, unescaped in place.
    bool quoted(std::string_view* out)
    {
        char* rowEnd = nullptr;
        {
            char* q = p;
            while (true) {
                if (q < e && *q == '"') {
                    const char* const c = closingQuote(q + 1, e);
                    if (!c) {
                        if (b.lead == CsvBlock::Lead::None)
                            b.lead = CsvBlock::Lead::Unterminated;
                        return fault(line + countNewlines(p, q), "unterminated quoted field.");
                    }
                    q += c + 1 - q;
                }
                while (q < e && *q != d && *q != '\n')
                    ++q;
                if (q == e || *q == '\n') {
                    rowEnd = q;
                    break;
                }
                ++q;  // past the delimiter
            }
        }
        if (b.lead == CsvBlock::Lead::None)
            b.lead = CsvBlock::Lead::Other;
        if (blank != 0)
            return fault(blank - 1, "blank line inside the table.");

        char* lineEnd = rowEnd;
        if (lineEnd > p && lineEnd[-1] == '\r')
            --lineEnd;
        size_t k = 0;
        char* q = p;
        while (true) {
            std::string_view cellText;
            if (q < lineEnd && *q == '"') {
                cellText = unquoteCell(q, rowEnd);
                if (q < lineEnd && *q != d)
                    return fault(line + countNewlines(p, q), "text after a closing quote.");
            } else {
                char* const start = q;
                while (q < lineEnd && *q != d)
                    ++q;
                cellText = std::string_view(start, size_t(q - start));
            }
            if (k < n)
                out[k] = cellText;
            ++k;
            if (q >= lineEnd)
                break;
            ++q;  // past the delimiter
        }
        if (k != n)
            return fault(line, fieldCountText(k, n));
        if (!finishRow(line))
            return false;
        line += countNewlines(p, rowEnd) + (rowEnd < e ? 1 : 0);
        p = rowEnd < e ? rowEnd + 1 : e;
        return true;
    }
};


// Splits b's text with rows taking the rows, as parseCsvBlock describes.
template <class Rows>
void splitBlock(CsvBlock& b, char delimiter, size_t columns, Rows& rows)
{
    b.rows = 0;
    b.numberRows = false;
    b.rowLines.clear();
    b.lead = CsvBlock::Lead::None;
    b.trailingBlank = 0;
    b.fault = false;
    b.stopped = false;
    b.faultLine = 0;
    b.faultWhat.clear();
    b.text[b.size] = '\n';
    Splitter<Rows> s{b, rows, delimiter, columns, b.text.data() + b.size, b.text.data()};
    while (s.p < s.e)
        if (!s.record())
            break;
    b.lines = s.line;
    b.stopped = s.stopped;
    if (!b.fault && !b.stopped)
        b.trailingBlank = s.blank;
}

}  // namespace

void parseCsvBlock(CsvBlock& b, char delimiter, size_t columns)
{
    BlockRows rows{b, columns};
    splitBlock(b, delimiter, columns, rows);
}

void visitCsvBlock(CsvBlock& b, char delimiter, size_t columns, CsvRowVisitor& visitor)
{
    VisitedRows rows{b, visitor, std::vector<std::string_view>(columns)};
    splitBlock(b, delimiter, columns, rows);
}

bool parseNumberBlock(CsvBlock& b, char d, size_t n, NumberColumns want)
{
    constexpr size_t kMostColumns = 64;
    if (n < 2 || n > kMostColumns || (d >= '0' && d <= '9') || d == '"' || d == '\n' || d == '\r' || b.size == 0)
        return false;
    if (want.a >= n || want.b >= n || want.w >= n || want.w == want.a || want.w == want.b)
        return false;
    // What each field gives: bit 0 identifier a, bit 1 identifier b, bit 2 the weight.
    uint8_t role[kMostColumns] = {};
    role[want.a] |= 1;
    role[want.b] |= 2;
    role[want.w] |= 4;
    b.text[b.size] = '\n';
    const char* p = b.text.data();
    const char* const e = p + b.size;
    if (b.numberWeights.empty()) {
        // About a row per 24 bytes of text; more as needed.
        b.numberWeights.resize(b.size / 24 + 64);
        b.numberIds.resize(2 * b.numberWeights.size());
    }
    size_t capacity = b.numberWeights.size();
    uint64_t* ids = b.numberIds.data();
    double* weights = b.numberWeights.data();
    size_t rows = 0;
    while (p < e) {
        uint64_t v[3] = {0, 0, 0};
        for (size_t k = 0; k < n; ++k) {
            const char* const f = p;
            if (role[k] == 0) {
                while (*p != d && *p != '\n' && *p != '"' && *p != '\r')
                    ++p;
            } else {
                uint64_t x = 0;
                unsigned digit;
                while ((digit = unsigned(static_cast<unsigned char>(*p)) - unsigned('0')) <= 9) {
                    x = x * 10 + digit;
                    ++p;
                }
                const size_t length = size_t(p - f);
                // An identifier with a leading zero is a text.
                if (length == 0 || length > 15 || ((role[k] & 3) && *f == '0' && length > 1))
                    return false;
                for (int r = 0; r < 3; ++r)
                    if (role[k] & (1 << r))
                        v[r] = x;
            }
            // Past the field's delimiter, or the line end after the last field.
            if (*p != (k + 1 < n ? d : '\n'))
                return false;
            ++p;
        }
        if (rows == capacity) {
            capacity *= 2;
            b.numberWeights.resize(capacity);
            b.numberIds.resize(2 * capacity);
            ids = b.numberIds.data();
            weights = b.numberWeights.data();
        }
        ids[2 * rows] = v[0];
        ids[2 * rows + 1] = v[1];
        weights[rows] = double(v[2]);
        ++rows;
    }
    b.rows = rows;
    b.numberRows = true;
    b.rowLines.clear();
    b.lines = uint32_t(rows);
    b.lead = CsvBlock::Lead::Other;
    b.trailingBlank = 0;
    b.fault = false;
    b.faultLine = 0;
    b.faultWhat.clear();
    b.stopped = false;
    return true;
}

size_t lastRecordEnd(const char* p, size_t n, char delimiter, int64_t* examined)
{
    const char* const e = p + n;
    const char* q = p;
    size_t last = 0;
    while (true) {
        // Lines without a quote end their records: jump to the line of the
        // next quote.
        const char* quote = static_cast<const char*>(std::memchr(q, '"', size_t(e - q)));
        if (!quote) {
            const char* nl = static_cast<const char*>(memrchr(q, '\n', size_t(e - q)));
            *examined += e - q;
            return nl ? size_t(nl + 1 - p) : last;
        }
        if (const char* nl = static_cast<const char*>(memrchr(q, '\n', size_t(quote - q)))) {
            last = size_t(nl + 1 - p);
            q = nl + 1;
        }
        // The record from q, field by field, to its end.
        const char* const from = q;
        while (true) {
            if (q == e) {
                *examined += q - from;
                return last;
            }
            if (*q == '"') {
                // A quote at e - 1 may be the first of a doubled one: the
                // record goes on past e either way.
                const char* const c = closingQuote(q + 1, e);
                if (!c || c + 1 == e) {
                    *examined += e - from;
                    return last;
                }
                q = c + 1;
            }
            while (q < e && *q != delimiter && *q != '\n')
                ++q;
            if (q == e) {
                *examined += q - from;
                return last;
            }
            if (*q == '\n')
                break;
            ++q;  // past the delimiter
        }
        *examined += q + 1 - from;
        last = size_t(q + 1 - p);
        q = q + 1;
    }
}

std::string fieldCountText(size_t k, size_t n)
{
    char text[80];
    std::snprintf(text, sizeof text, "%zu %s where the header has %zu.", k, k == 1 ? "field" : "fields", n);
    return text;
}
