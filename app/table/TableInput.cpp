#include "app/table/TableInput.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <unistd.h>

namespace {
constexpr size_t kInflateInput = size_t(1) << 20;
}

struct TableInput::Inflater {
    z_stream stream{};
    std::vector<char> input;
    bool memberEnded = false;
    bool initialised = false;
    ~Inflater()
    {
        if (initialised)
            inflateEnd(&stream);
    }
};

TableInput::TableInput(int fd, QString displayName) : fd_(fd), name_(std::move(displayName)) {}

TableInput::~TableInput()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void TableInput::failText(const QString& text)
{
    if (error_.isEmpty())
        error_ = text;
}

// read(2); -1 when it failed (the fault kept) or was interrupted by a signal.
ssize_t TableInput::readSome(char* to, size_t capacity)
{
    const ssize_t n = ::read(fd_, to, capacity);
    if (n < 0) {
        if (errno == EINTR)
            interrupted_ = true;
        else
            failText(QStringLiteral("ERROR: cannot read '%1': %2.").arg(name_, QString::fromLocal8Bit(std::strerror(errno))));
    }
    return n;
}

bool TableInput::read(char* to, size_t capacity, size_t* got)
{
    *got = 0;
    if (!error_.isEmpty() || interrupted_)
        return false;
    if (!started_) {
        // Look at the first two bytes for the gzip magic.
        started_ = true;
        // The head is read straight into the caller's buffer (always more
        // than two bytes); for gzip input it moves to the inflater's.
        size_t have = 0;
        while (have < 2) {
            const ssize_t n = readSome(to + have, 2 - have);
            if (n < 0)
                return false;
            if (n == 0)
                break;
            have += size_t(n);
        }
        consumed_.fetch_add(int64_t(have), std::memory_order_relaxed);
        if (have == 2 && uint8_t(to[0]) == 0x1f && uint8_t(to[1]) == 0x8b) {
            inflater_ = std::make_unique<Inflater>();
            inflater_->input.resize(kInflateInput);
            if (inflateInit2(&inflater_->stream, 15 + 16) != Z_OK) {
                failText(QStringLiteral("ERROR: file '%1': cannot start gzip decompression.").arg(name_));
                return false;
            }
            inflater_->initialised = true;
            inflater_->input[0] = to[0];
            inflater_->input[1] = to[1];
            inflater_->stream.next_in = reinterpret_cast<Bytef*>(inflater_->input.data());
            inflater_->stream.avail_in = 2;
        } else {
            *got = have;
            return true;
        }
    }
    if (!inflater_) {
        const ssize_t n = readSome(to, capacity);
        if (n < 0)
            return false;
        consumed_.fetch_add(int64_t(n), std::memory_order_relaxed);
        *got = size_t(n);
        return true;
    }
    z_stream& z = inflater_->stream;
    z.next_out = reinterpret_cast<Bytef*>(to);
    z.avail_out = uInt(std::min<size_t>(capacity, size_t(1) << 30));
    while (z.avail_out > 0) {
        if (z.avail_in == 0) {
            const ssize_t n = readSome(inflater_->input.data(), inflater_->input.size());
            if (n < 0)
                return false;
            consumed_.fetch_add(int64_t(n), std::memory_order_relaxed);
            if (n == 0) {
                if (!inflater_->memberEnded) {
                    failText(QStringLiteral("ERROR: file '%1': truncated gzip data.").arg(name_));
                    return false;
                }
                break;  // clean end after a complete member
            }
            z.next_in = reinterpret_cast<Bytef*>(inflater_->input.data());
            z.avail_in = uInt(n);
        }
        if (inflater_->memberEnded) {
            // Another member follows (concatenated gzip files).
            inflateReset(&z);
            inflater_->memberEnded = false;
        }
        const int rc = inflate(&z, Z_NO_FLUSH);
        if (rc == Z_STREAM_END) {
            inflater_->memberEnded = true;
        } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
            failText(QStringLiteral("ERROR: file '%1': corrupt gzip data (%2).")
                         .arg(name_, QString::fromLatin1(z.msg ? z.msg : "inflate failed")));
            return false;
        }
        if (z.avail_out < capacity)
            break;  // hand out what there is
    }
    *got = capacity - z.avail_out;
    return true;
}
