#pragma once
// The fields of a record's first line, up to its end or its first quote.
// From p, every field ended by the delimiter d is stored in out[k] while
// k < n (fields past n are only counted). The text must be followed by a
// '\n' (a sentinel) at e, which stops the scan; the bytes from p to e are
// readable. Returns the '\n' or the '"' that ended it; fields is then the
// number of fields ended by a delimiter, and last the start of the field
// after them. The delimiter is neither '\n' nor '"'.
//
// splitUnquotedFields takes the widest vector form the processor has
// (AVX-512BW: 64 bytes at a time, AVX2: 32), found once at start-up: the
// delimiters, line ends and quotes of a window become bit masks, and the
// fields are read from the set bits, so a short field costs a few
// instructions rather than a mispredicted branch per byte. A window is
// loaded only when it lies within [p, e]; the bytes before e that no whole
// window covers go through the byte loop, splitUnquotedFieldsBytes, which is
// also the form on any other processor and the one the others are checked
// against. All forms give the same fields, counts and stops for every text.

#include <cstddef>
#include <string_view>

// The byte loop from q on, with k fields already ended and the field at
// hand starting at f (the vector forms finish their text with it).
inline char* continueUnquotedFieldsBytes(char* q, char* f, size_t k, char d, size_t n, std::string_view* out,
                                         size_t& fields, char*& last)
{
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

inline char* splitUnquotedFieldsBytes(char* p, char d, size_t n, std::string_view* out, size_t& fields, char*& last)
{
    return continueUnquotedFieldsBytes(p, p, 0, d, n, out, fields, last);
}

namespace unquoted_fields {

// The vector forms (the processor must have what their names say), and the
// form splitUnquotedFields runs.
enum class Form { Bytes, Avx2, Avx512 };
char* splitAvx2(char* p, char* e, char d, size_t n, std::string_view* out, size_t& fields, char*& last);
char* splitAvx512(char* p, char* e, char d, size_t n, std::string_view* out, size_t& fields, char*& last);
// The widest form this processor runs, and whether it runs form.
Form bestForm();
bool runs(Form form);
extern const Form kForm;

}  // namespace unquoted_fields

inline char* splitUnquotedFields(char* p, char* e, char d, size_t n, std::string_view* out, size_t& fields,
                                 char*& last)
{
    switch (unquoted_fields::kForm) {
    case unquoted_fields::Form::Avx512:
        return unquoted_fields::splitAvx512(p, e, d, n, out, fields, last);
    case unquoted_fields::Form::Avx2:
        return unquoted_fields::splitAvx2(p, e, d, n, out, fields, last);
    case unquoted_fields::Form::Bytes:
        break;
    }
    return splitUnquotedFieldsBytes(p, d, n, out, fields, last);
}
