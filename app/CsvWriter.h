#pragma once
// CsvWriter: the row sink of output pin 0 as a CSV table.
//
// The header holds the output row's column names; every delivered row is one
// line. Integer keys (type 75, unsigned 32-bit fields) are written in
// decimal, doubles (type 70) in the shortest text that reads back to the same
// bits (std::to_chars), NaN as "nan" and infinities as "inf" and "-inf".
// Names that hold the delimiter, a quote or a line break are quoted with
// doubled inner quotes (RFC 4180); numbers never need it.
//
// Output goes through one large buffer into a file descriptor with write(2);
// nothing is allocated per row. The header is written with the first
// delivered row (or by writeHeader for a table without rows), so a run that
// fails before it writes nothing. A write fault is kept: later rows are
// dropped and failed()/errorNumber() tell what happened.

#include "host/RowSource.h"

#include <QString>

#include <cstdint>
#include <vector>

class OneRow;

class CsvWriter : public RowSink {
public:
    // The writer does not own fd.
    CsvWriter(int fd, char delimiter = ',');
    ~CsvWriter() override;
    CsvWriter(const CsvWriter&) = delete;
    CsvWriter& operator=(const CsvWriter&) = delete;

    void rowReady(const OneRow& row) override;
    // Writes the header from the row's names unless it is written already.
    void writeHeader(const OneRow& row);
    bool headerWritten() const { return headerWritten_; }
    // Writes what the buffer holds. False on a write fault.
    bool flush();

    bool failed() const { return errno_ != 0; }
    int errorNumber() const { return errno_; }
    int64_t rowsWritten() const { return rows_; }
    int64_t bytesWritten() const { return bytes_; }

    // Appends one cell's text: the double's shortest round-trip form, or a
    // name quoted when it needs it. Exposed for tests.
    static char* formatDouble(char* out, double value);
    static void appendName(std::vector<char>& out, const QString& name, char delimiter);

private:
    void ensureRoom(size_t bytes);

    int fd_;
    char delimiter_;
    std::vector<char> buffer_;
    size_t used_ = 0;
    bool headerWritten_ = false;
    std::vector<int> codes_;
    int errno_ = 0;
    int64_t rows_ = 0;
    int64_t bytes_ = 0;
};
