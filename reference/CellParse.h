#pragma once
// The plain cell conversions, character by character: a key is a decimal
// integer from 0 to 4294967295, a double what std::from_chars accepts over
// the whole cell (overflow and underflow as strtod gives them), ASCII blanks
// around either allowed. cell::parseKey and cell::parseDouble give exactly
// these results, value bits included.

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace reference {

inline std::string_view trimCellBlanks(std::string_view text)
{
    size_t b = 0, e = text.size();
    while (b < e && (text[b] == ' ' || text[b] == '\t'))
        ++b;
    while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t'))
        --e;
    return text.substr(b, e - b);
}

inline bool parseCellKey(std::string_view text, uint32_t* value)
{
    text = trimCellBlanks(text);
    if (text.empty())
        return false;
    uint64_t v = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + uint64_t(c - '0');
        if (v > 0xffffffffu)
            return false;
    }
    *value = uint32_t(v);
    return true;
}

inline bool parseCellDouble(std::string_view text, double* value)
{
    text = trimCellBlanks(text);
    if (text.empty())
        return false;
    const char* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, *value, std::chars_format::general);
    if (ec == std::errc::result_out_of_range && p == end) {
        std::string copy(text);
        *value = std::strtod(copy.c_str(), nullptr);
        return true;
    }
    return ec == std::errc() && p == end;
}

}  // namespace reference
