#pragma once
// The text of a quoted cell, unescaped in place: q points at the opening
// quote of a cell whose closing quote lies before rowEnd (the row's end was
// found by a scan that followed the quotes). Doubled quotes become one; the
// unescaped text is written from the opening quote on, never longer than
// the raw text. On return q points just past the closing quote.

#include <string_view>

inline std::string_view unquoteCell(char*& q, const char* rowEnd)
{
    char* const start = q;
    char* w = q;
    ++q;
    while (true) {
        if (*q == '"') {
            if (q + 1 < rowEnd && q[1] == '"') {
                *w++ = '"';
                q += 2;
                continue;
            }
            ++q;
            break;
        }
        *w++ = *q++;
    }
    return std::string_view(start, size_t(w - start));
}
