#include "host/OneRow.h"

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

// The value of a text of decimal digits only (no sign, no blank inside);
// false at any other character or once the value passes limit.
static bool decimalValue(std::string_view text, uint64_t limit, uint64_t* value)
{
    uint64_t v = 0;
    for (const char c : text) {
        const unsigned digit = unsigned(c) - unsigned('0');
        if (digit > 9)
            return false;
        v = v * 10 + digit;
        if (v > limit)
            return false;
    }
    *value = v;
    return true;
}

// 1 to 8 bytes of text as one word, the first byte lowest, the text at the
// top and '0' bytes below it (the digits of the same number), read without
// touching a byte outside the text: two 4-byte loads that overlap from 4
// bytes on, single bytes below.
static inline uint64_t digitWord(const char* s, size_t n)
{
    if (n >= 4) {
        uint32_t lo, hi;
        std::memcpy(&lo, s, 4);
        std::memcpy(&hi, s + n - 4, 4);
        const unsigned pad = unsigned(8 - n) * 8;  // 0 to 32 bits of '0'
        const uint64_t zeros = pad ? 0x3030303030303030ull >> (64 - pad) : 0;
        return (uint64_t(hi) << 32) | (uint64_t(lo) << pad) | zeros;
    }
    // s[n - 1] is the lowest digit; the bytes before it, when there are any.
    const uint64_t d0 = uint8_t(s[n - 1]);
    const uint64_t d1 = n >= 2 ? uint8_t(s[n - 2]) : uint8_t('0');
    const uint64_t d2 = n >= 3 ? uint8_t(s[0]) : uint8_t('0');
    return 0x0000003030303030ull | (d2 << 40) | (d1 << 48) | (d0 << 56);
}

// A cell of 1 to 8 decimal digits and nothing else (leading zeros too), the
// common cell, checked and converted as one word: no branch per digit. Its
// value is below 10^8, so a key and an exact double; every other text goes
// to the general conversions below, which give the same for these.
static inline __attribute__((always_inline)) bool shortDigits(std::string_view t, uint64_t* value)
{
    const size_t n = t.size();
    if (n - 1 >= 8)
        return false;
    uint64_t x = digitWord(t.data(), n);
    // Every byte '0' to '9': its high nibble is 3, and still 3 after adding
    // 6 (a carry out of a byte only comes from a byte that fails).
    const uint64_t high = 0xF0F0F0F0F0F0F0F0ull;
    if (((x & high) | (((x + 0x0606060606060606ull) & high) >> 4)) != 0x3333333333333333ull)
        return false;
    x = ((x & 0x0F0F0F0F0F0F0F0Full) * 2561) >> 8;
    x = ((x & 0x00FF00FF00FF00FFull) * 6553601) >> 16;
    *value = ((x & 0x0000FFFF0000FFFFull) * 42949672960001ull) >> 32;
    return true;
}

static bool generalKey(std::string_view text, uint32_t* value)
{
    uint64_t v = 0;
    text = trimBlanks(text);
    if (text.empty() || !decimalValue(text, 0xffffffffu, &v))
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
    if (text.size() <= 15 && decimalValue(text, UINT64_MAX, &v)) {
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
    if (!text.empty() && text.size() <= 15 && decimalValue(text, UINT64_MAX, &v)) {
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
