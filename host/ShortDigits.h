#pragma once
// The common cell of a table, 1 to 8 decimal digits and nothing else, read
// as one 64-bit word: checked and converted without a branch per digit (a
// mispredicted end of a digit loop costs more than the conversion).
//
// digitWord gives the text as one word, the first byte lowest, the text at
// the top and '0' bytes below it (the digits of the same number), read
// without touching a byte outside the text: two 4-byte loads that overlap
// from 4 bytes on, single bytes below. shortDigits is true when t is 1 to 8
// bytes, every one a digit (leading zeros too), and then sets *value (below
// 10^8: a key and an exact double).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace cell {

inline uint64_t digitWord(const char* s, size_t n)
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

// The value of a text of decimal digits only (no sign, no blank inside),
// digit by digit: false at any other character or once the value passes
// limit. For the cells longer than shortDigits takes.
inline bool decimalDigits(std::string_view text, uint64_t limit, uint64_t* value)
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

inline __attribute__((always_inline)) bool shortDigits(std::string_view t, uint64_t* value)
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

}  // namespace cell
