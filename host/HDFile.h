#pragma once
#include "host/OneRow.h"

#include <QString>

#include <cstdint>
#include <vector>

class GlobalParameters;

// Spool files: a compact binary row file. The header holds a magic text, the
// column count and, per column, its type code and name; then every row is
// one fixed-size record (4 bytes per key column, 8 per double column, in
// column order, native byte order). Files are created exclusively (never an
// existing file, never through a symbolic link) with owner-only permissions
// and are written and read through 4 MiB buffers.
//
// A file closed without rows holds a header of no columns and reads back as
// no rows.
//
// Every failure (cannot create, a short write on a full disk, a short or
// damaged read) is kept: the operation returns false or null and failed()
// and errorString() tell what happened, as the operation and the system's
// reason, e.g. "cannot write (No space left on device)"; the caller names
// the file.

class CItemHDWriter {
public:
    CItemHDWriter();
    ~CItemHDWriter();
    CItemHDWriter(const CItemHDWriter&) = delete;
    CItemHDWriter& operator=(const CItemHDWriter&) = delete;

    // Creates the file; the columns are taken from the first written row.
    bool openHD(const QString& path, GlobalParameters* parameters, int, int);
    bool writeToHD(OneRow* row);
    // Flushes and closes; false when any write failed.
    bool closeHD(int);

    bool failed() const { return !error_.isEmpty(); }
    QString errorString() const { return error_; }

    // Told of every file openHD creates, with its path and open descriptor,
    // before anything is written, with every signal held back from making
    // the file until the hook returns: a hosting application registers the
    // file for removal however the process ends. One per process; null for
    // none.
    using CreatedHook = void (*)(const char* path, int fd);
    static void setCreatedHook(CreatedHook hook);

private:
    bool flush();
    bool writeHeader(const OneRow* row);  // null: no columns
    void fail(const QString& what, int err);

    int fd_ = -1;
    QString error_;
    bool headerWritten_ = false;
    std::vector<char> buffer_;
    size_t used_ = 0;
};

class CItemHDReader {
public:
    CItemHDReader(PinOutMetaData* meta, bool);
    ~CItemHDReader();
    CItemHDReader(const CItemHDReader&) = delete;
    CItemHDReader& operator=(const CItemHDReader&) = delete;

    // Opens the file and reads its header.
    bool init(GlobalParameters* parameters, const QString& path, int, int, bool, bool);
    // Each written row once, with the same columns; null at the end and on a
    // failure (then failed() is true).
    OneRow* readFromHD();
    void closeHD();

    bool failed() const { return !error_.isEmpty(); }
    QString errorString() const { return error_; }

private:
    bool fill();
    void fail(const QString& what, int err);

    int fd_ = -1;
    QString error_;
    OneRow row_;
    size_t recordSize_ = 0;
    std::vector<char> record_;
    std::vector<char> buffer_;
    size_t begin_ = 0, end_ = 0;
    bool eof_ = false;
};
