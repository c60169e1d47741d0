#include "app/table/TableInput.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <unistd.h>

namespace {
constexpr size_t kInflateInput = size_t(1) << 20;

// The other compressions a table may come in, by their magic: what the
// first bytes say they are and the command that decompresses them.
struct Compression {
    const char* name;
    const char* command;
};
const Compression* otherCompression(const char* head, size_t n)
{
    static const Compression bzip2{"bzip2", "bzip2 -dc"}, xz{"xz", "xz -dc"}, zstd{"zstd", "zstd -dc"},
        zip{"zip", "unzip -p"};
    const auto starts = [&](const char* magic, size_t length) {
        return n >= length && std::memcmp(head, magic, length) == 0;
    };
    if (n >= 10 && starts("BZh", 3) && head[3] >= '1' && head[3] <= '9' &&
        (std::memcmp(head + 4, "1AY&SY", 6) == 0 || std::memcmp(head + 4, "\x17\x72\x45\x38\x50\x90", 6) == 0))
        return &bzip2;
    if (starts("\xFD" "7zXZ\0", 6))
        return &xz;
    if (starts("\x28\xB5\x2F\xFD", 4))
        return &zstd;
    if (starts("PK\x03\x04", 4))
        return &zip;
    return nullptr;
}
}  // namespace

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
        // Look at the first bytes for the gzip magic, or another
        // compression's, which is refused with the command that undoes it.
        started_ = true;
        size_t have = 0;
        while (have < kHead) {
            const ssize_t n = readSome(head_ + have, kHead - have);
            if (n < 0)
                return false;
            if (n == 0)
                break;
            have += size_t(n);
        }
        consumed_.fetch_add(int64_t(have), std::memory_order_relaxed);
        if (const Compression* other = otherCompression(head_, have)) {
            failText(QStringLiteral("ERROR: file '%1' is %2-compressed: sna reads plain or gzip-compressed tables; "
                                    "decompress it first (%3 FILE | sna run ... --arcs -, or --communities -).")
                         .arg(name_, QLatin1String(other->name), QLatin1String(other->command)));
            return false;
        }
        if (have >= 2 && uint8_t(head_[0]) == 0x1f && uint8_t(head_[1]) == 0x8b) {
            inflater_ = std::make_unique<Inflater>();
            inflater_->input.resize(kInflateInput);
            if (inflateInit2(&inflater_->stream, 15 + 16) != Z_OK) {
                failText(QStringLiteral("ERROR: file '%1': cannot start gzip decompression.").arg(name_));
                return false;
            }
            inflater_->initialised = true;
            std::memcpy(inflater_->input.data(), head_, have);
            inflater_->stream.next_in = reinterpret_cast<Bytef*>(inflater_->input.data());
            inflater_->stream.avail_in = uInt(have);
        } else {
            headSize_ = have;
        }
    }
    if (!inflater_ && headGiven_ < headSize_) {
        const size_t n = std::min(capacity, headSize_ - headGiven_);
        std::memcpy(to, head_ + headGiven_, n);
        headGiven_ += n;
        *got = n;
        return true;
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
