#pragma once
// TableSource: a row source that is a table with a header, as sna's inputs
// are (a CSV file, a generated table): its columns can be asked for before
// the first row, and each row it hands out has a line number for messages.

#include "host/RowSource.h"

#include <cstdint>

class TableSource : public RowSource {
public:
    // Makes the columns known (layout() is then the header); false when the
    // table has no valid header (failed() then says why).
    virtual bool readHeader() = 0;
    // The line of the last row handed out, the header being line 1; 0
    // before the first row.
    virtual int64_t lineNumber() const = 0;
    // The bytes the table is read from (a file's size), -1 when not known.
    virtual int64_t sizeHint() const { return -1; }
};
