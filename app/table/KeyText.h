#pragma once
// KeyText: the text that an output column shows for a key in place of its
// decimal value. sna numbers the nodes of a table densely and writes the
// user's own identifier back through it (IdentifierMap); CsvWriter calls it
// from its formatting threads, so write must only read.

#include <cstddef>
#include <cstdint>

class KeyText {
public:
    virtual ~KeyText() = default;
    // Bytes one cell may need, quoting included.
    virtual size_t cellRoom() const = 0;
    // Writes the cell of key at out, quoted when it holds the delimiter, a
    // double quote or a line break; returns the end.
    virtual char* write(char* out, uint32_t key, char delimiter) const = 0;
};
