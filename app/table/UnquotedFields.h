#pragma once
// The fields of a record's first line, up to its end or its first quote.
// From p, every field ended by the delimiter d is stored in out[k] while
// k < n (fields past n are only counted). The text must be followed by a
// '\n' (a sentinel), which stops the scan. Returns the '\n' or the '"' that
// ended it; fields is then the number of fields ended by a delimiter, and
// last the start of the field after them.

#include <cstddef>
#include <string_view>

inline char* splitUnquotedFields(char* p, char d, size_t n, std::string_view* out, size_t& fields, char*& last)
{
    size_t k = 0;
    char* f = p;
    char* q = p;
    for (;; ++q) {
        const char c = *q;
        if (c == d) {
            if (k < n)
                out[k] = std::string_view(f, size_t(q - f));
            ++k;
            f = q + 1;
        } else if (c == '\n' || c == '"') {
            break;
        }
    }
    fields = k;
    last = f;
    return q;
}
