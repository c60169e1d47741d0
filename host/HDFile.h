#pragma once
#include "host/OneRow.h"

#include <QString>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

class GlobalParameters;

// Spool files: a compact binary row file. The header holds a magic text, the
// column count and, per column, its type code and name; then every row is
// one fixed-size record (4 bytes per key column, 8 per double column, in
// column order, native byte order). Files are created exclusively (never an
// existing file, never through a symbolic link) with owner-only permissions
// and are read through a 4 MiB buffer.
//
// The writer fills one of two 2 MiB buffers while a thread of its own
// (started at the first full buffer, every signal blocked) writes the other
// to the file: the caller's thread waits only when that write has not
// ended by the time the next buffer is full. A failed write is
// reported by the writeToHD that hands over the next buffer (or by closeHD):
// with two buffers of half the size, that is the row at which one buffer of
// 4 MiB written on the caller's thread would have reported a failure in its
// first half, and 2 MiB of rows later for one in its second half.
//
// A file closed without rows holds a header of no columns and reads back as
// no rows.
//
// Every failure (cannot create, a short write on a full disk, a short or
// damaged read) is kept: the operation returns false or null and failed()
// and errorString() tell what happened, as the operation and the system's
// reason, e.g. "cannot write (No space left on device)"; the caller names
// the file.

// A buffer in pages of its own (mapped, never from the heap): its memory
// goes back to the system as soon as it is released, whatever the heap
// keeps. Growing keeps the contents.
class PageBuffer {
public:
    PageBuffer() = default;
    ~PageBuffer() { release(); }
    PageBuffer(const PageBuffer&) = delete;
    PageBuffer& operator=(const PageBuffer&) = delete;

    // At least n bytes; false when the pages cannot be had.
    bool resize(size_t n);
    void release();
    void swap(PageBuffer& other) noexcept;
    char* data() { return data_; }
    size_t size() const { return size_; }

private:
    char* data_ = nullptr;
    size_t size_ = 0;
};

class CItemHDWriter {
public:
    CItemHDWriter();
    ~CItemHDWriter();
    CItemHDWriter(const CItemHDWriter&) = delete;
    CItemHDWriter& operator=(const CItemHDWriter&) = delete;

    // Creates the file; the columns are taken from the first written row.
    // Throws std::bad_alloc when its buffer cannot be allocated.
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
    // Why the process's last failed openHD failed ("cannot create (No
    // space left on device)"); empty when none has failed.
    static QString lastOpenFailure();

private:
    // Writes the buffer on the caller's thread (the last one, at close).
    bool flush();
    // Hands the full buffer to the writing thread, once it has written the
    // one before; false when that write failed.
    bool handOver();
    // Waits for the buffer being written; false when its write failed.
    bool awaitWrite();
    void writeLoop();
    void stopThread();
    bool writeHeader(const OneRow* row);  // null: no columns
    void fail(const QString& what, int err);

    int fd_ = -1;
    QString error_;
    bool headerWritten_ = false;
    PageBuffer buffer_;  // being filled
    size_t used_ = 0;
    // The record layout of the last row written (its column sizes, 4 or 8
    // bytes), while that row's layout version stays the same.
    const OneRow* layoutRow_ = nullptr;
    uint64_t layoutVersion_ = 0;
    std::vector<uint8_t> columnSizes_;
    size_t recordBytes_ = 0;

    // The writing thread and the buffer it writes: handed over (pending_)
    // until written; its failure's errno in writeError_.
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable handed_, written_;
    PageBuffer writing_;
    size_t writingBytes_ = 0;
    bool pending_ = false;
    bool quit_ = false;
    int writeError_ = 0;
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
    PageBuffer buffer_;
    size_t begin_ = 0, end_ = 0;
    bool eof_ = false;
};
