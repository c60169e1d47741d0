#pragma once
// TableInput: the bytes of a table file, inflated when they are gzip.
//
// The first bytes decide: the gzip magic (1f 8b), whatever the file name,
// makes the input a series of gzip members inflated one after the other
// with zlib; the magic of bzip2, xz, zstd or zip is a fault that names the
// command that decompresses it; anything else is read as it is. read()
// fills a caller's buffer with table text; it keeps the first fault of the
// input (a failed read, a corrupt or truncated gzip stream) as one line
// naming the file.
//
// A read interrupted by a signal (sna's stop signals are installed without
// SA_RESTART, so that a stop is noticed even while a pipe has nothing to
// give) ends the input there, without a fault: interrupted() tells.
//
// One thread at a time reads; consumed() may be read from any thread.

#include <QString>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include <sys/types.h>

class TableInput {
public:
    // Takes ownership of fd and closes it.
    TableInput(int fd, QString displayName);
    ~TableInput();
    TableInput(const TableInput&) = delete;
    TableInput& operator=(const TableInput&) = delete;

    // Up to capacity bytes of text into to; *got = 0 at the end of the
    // input. False on a fault or an interrupted read (nothing more comes).
    bool read(char* to, size_t capacity, size_t* got);

    const QString& name() const { return name_; }
    const QString& error() const { return error_; }
    bool interrupted() const { return interrupted_; }
    // Raw (compressed) bytes read from the file so far.
    int64_t consumed() const { return consumed_.load(std::memory_order_relaxed); }

private:
    ssize_t readSome(char* to, size_t capacity);
    void failText(const QString& text);

    int fd_;
    QString name_;
    bool started_ = false;
    // The first bytes, read ahead to tell the input's kind whatever the
    // caller's buffer, then handed out before the rest of plain input.
    static constexpr size_t kHead = 10;
    char head_[kHead];
    size_t headSize_ = 0, headGiven_ = 0;
    std::atomic<int64_t> consumed_{0};
    struct Inflater;
    std::unique_ptr<Inflater> inflater_;
    QString error_;
    bool interrupted_ = false;
};
