#include "host/OneRow.h"

#include "host/ShortDigits.h"

#include <atomic>
#include <charconv>
#include <cstdint>
#include <cmath>
#include <cstring>

namespace cell {

std::string_view trimBlanks(std::string_view text)
{
    size_t b = 0, e = text.size();
    while (b < e && (text[b] == ' ' || text[b] == '\t'))
        ++b;
    while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t'))
        --e;
    return text.substr(b, e - b);
}

static bool generalKey(std::string_view text, uint32_t* value)
{
    uint64_t v = 0;
    text = trimBlanks(text);
    if (text.empty() || !decimalDigits(text, 0xffffffffu, &v))
        return false;
    *value = uint32_t(v);
    return true;
}

static bool generalDouble(std::string_view text, double* value)
{
    uint64_t v = 0;
    text = trimBlanks(text);
    if (text.empty())
        return false;
    // Plain integers of up to 15 digits are exact doubles: converted
    // directly, they give the bits from_chars gives.
    if (text.size() <= 15 && decimalDigits(text, UINT64_MAX, &v)) {
        *value = double(v);
        return true;
    }
    const char* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, *value, std::chars_format::general);
    if (ec == std::errc::result_out_of_range && p == end) {
        // from_chars leaves the value alone here; overflow and underflow are
        // still numbers: take what strtod gives (inf or the subnormal or 0).
        std::string copy(text);
        *value = std::strtod(copy.c_str(), nullptr);
        return true;
    }
    return ec == std::errc() && p == end;
}

// The conversions with their common case in line: the rows' own reads
// take these rather than the exported functions, without a call through
// the library's symbol table for every cell.
static inline __attribute__((always_inline)) bool keyOfText(std::string_view text, uint32_t* value)
{
    uint64_t v = 0;
    if (shortDigits(text, &v)) {
        *value = uint32_t(v);
        return true;
    }
    return generalKey(text, value);
}

static inline __attribute__((always_inline)) bool numberOfText(std::string_view text, double* value)
{
    uint64_t v = 0;
    if (shortDigits(text, &v)) {
        *value = double(v);
        return true;
    }
    return generalDouble(text, value);
}

bool parseKey(std::string_view text, uint32_t* value) { return keyOfText(text, value); }

bool parseDouble(std::string_view text, double* value) { return numberOfText(text, value); }

CellValue convert(std::string_view text)
{
    CellValue c{0.0, 0, false, false};
    // Digits only, up to 15 of them: the key (when below 2^32) and the
    // exact double at once, as the conversions below give them.
    uint64_t v = 0;
    if (shortDigits(text, &v)) {
        c.keyOk = true;
        c.key = uint32_t(v);
        c.number = double(v);
        c.numberOk = true;
        c.digits = text[0] != '0' || text.size() == 1;
        return c;
    }
    if (!text.empty() && text.size() <= 15 && decimalDigits(text, UINT64_MAX, &v)) {
        c.keyOk = v <= 0xffffffffu;
        c.key = c.keyOk ? uint32_t(v) : 0;
        c.number = double(v);
        c.numberOk = true;
        c.digits = text[0] != '0' || text.size() == 1;
        return c;
    }
    c.keyOk = generalKey(text, &c.key);
    if (c.keyOk) {
        // A key is at most ten significant digits: parseDouble gives
        // exactly this double for its text.
        c.number = double(c.key);
        c.numberOk = true;
    } else {
        c.key = 0;
        c.numberOk = generalDouble(text, &c.number);
        if (!c.numberOk)
            c.number = 0.0;
    }
    return c;
}

}  // namespace cell

OneRow::OneRow(PinOutMetaData*) {}

namespace {
// Layout versions are unique across all rows, so that a row made where an
// earlier one lived never has that one's version.
std::atomic<uint64_t> lastLayoutVersion{0};
}  // namespace

void OneRow::setNumberOfColumns(int n)
{
    layoutVersion_ = lastLayoutVersion.fetch_add(1, std::memory_order_relaxed) + 1;
    names_.resize(size_t(n));
    types_.resize(size_t(n));
    values_.assign(size_t(n), nullptr);
}

void OneRow::setColName(int i, const QString& name) { names_[size_t(i)] = name; }

QStringList OneRow::colNames() const { return QStringList(names_.begin(), names_.end()); }

void OneRow::setMetaType(int i, MetaInfo type)
{
    layoutVersion_ = lastLayoutVersion.fetch_add(1, std::memory_order_relaxed) + 1;
    types_[size_t(i)] = type;
}

int OneRow::getIndexOfColumn(const QString& name) const
{
    for (size_t i = 0; i < names_.size(); ++i)
        if (names_[i] == name)
            return int(i);
    return -1;
}

uint32_t OneRow::keyOfCell(int i, bool* ok) const
{
    uint32_t v = 0;
    if (text_) {
        *ok = cell::keyOfText(text_[i], &v);
        return *ok ? v : 0;
    }
    const void* p = values_[size_t(i)];
    *ok = p != nullptr;
    if (!p)
        return 0;
    if (types_[size_t(i)].code == MetaInfo::Double) {
        double d = *static_cast<const double*>(p);
        *ok = d >= 0 && d <= 4294967295.0 && d == std::floor(d);
        return *ok ? uint32_t(d) : 0;
    }
    std::memcpy(&v, p, sizeof v);
    return v;
}

double OneRow::numberOfCell(int i, bool* ok) const
{
    double v = 0;
    if (text_) {
        *ok = cell::numberOfText(text_[i], &v);
        return *ok ? v : 0.0;
    }
    const void* p = values_[size_t(i)];
    *ok = p != nullptr;
    if (!p)
        return 0.0;
    if (types_[size_t(i)].code == MetaInfo::Double)
        return *static_cast<const double*>(p);
    return double(*static_cast<const uint32_t*>(p));
}

QString OneRow::col(int i, QString* scratch) const
{
    QString text;
    if (text_) {
        text = QString::fromUtf8(text_[i].data(), qsizetype(text_[i].size()));
    } else if (const void* p = values_[size_t(i)]) {
        if (types_[size_t(i)].code == MetaInfo::Double)
            text = QString::number(*static_cast<const double*>(p), 'g', 17);
        else
            text = QString::number(*static_cast<const uint32_t*>(p));
    }
    if (scratch) {
        *scratch = text;
    }
    return text;
}
