#include "app/CsvWriter.h"

#include "host/OneRow.h"

#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstring>

#include <unistd.h>

namespace {
constexpr size_t kBuffer = size_t(4) << 20;
// The longest cell: a double's shortest form is at most 24 characters.
constexpr size_t kCellRoom = 32;
}  // namespace

CsvWriter::CsvWriter(int fd, char delimiter) : fd_(fd), delimiter_(delimiter), buffer_(kBuffer) {}

CsvWriter::~CsvWriter() = default;

char* CsvWriter::formatDouble(char* out, double value)
{
    if (std::isnan(value)) {
        std::memcpy(out, "nan", 3);
        return out + 3;
    }
    // Shortest round-trip form; infinities come out as "inf" and "-inf".
    return std::to_chars(out, out + kCellRoom, value).ptr;
}

void CsvWriter::appendName(std::vector<char>& out, const QString& name, char delimiter)
{
    const QByteArray text = name.toUtf8();
    bool quote = false;
    for (char c : text)
        if (c == delimiter || c == '"' || c == '\n' || c == '\r')
            quote = true;
    if (!quote) {
        out.insert(out.end(), text.begin(), text.end());
        return;
    }
    out.push_back('"');
    for (char c : text) {
        if (c == '"')
            out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
}

bool CsvWriter::flush()
{
    size_t done = 0;
    while (errno_ == 0 && done < used_) {
        const ssize_t n = ::write(fd_, buffer_.data() + done, used_ - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            errno_ = errno;
            break;
        }
        done += size_t(n);
    }
    bytes_ += int64_t(done);
    used_ = 0;
    return errno_ == 0;
}

void CsvWriter::ensureRoom(size_t bytes)
{
    if (buffer_.size() - used_ < bytes) {
        flush();
        if (buffer_.size() < bytes)
            buffer_.resize(bytes);
    }
}

void CsvWriter::writeHeader(const OneRow& row)
{
    if (headerWritten_)
        return;
    headerWritten_ = true;
    const int n = row.numberOfColumns();
    codes_.resize(size_t(n));
    std::vector<char> line;
    for (int i = 0; i < n; ++i) {
        codes_[size_t(i)] = row.metaType(i).code;
        if (i > 0)
            line.push_back(delimiter_);
        appendName(line, row.colName(i), delimiter_);
    }
    line.push_back('\n');
    ensureRoom(line.size());
    std::memcpy(buffer_.data() + used_, line.data(), line.size());
    used_ += line.size();
}

void CsvWriter::rowReady(const OneRow& row)
{
    if (!headerWritten_)
        writeHeader(row);
    if (errno_ != 0)
        return;
    const size_t n = codes_.size();
    ensureRoom(n * kCellRoom + 1);
    char* p = buffer_.data() + used_;
    for (size_t i = 0; i < n; ++i) {
        const void* v = row.value(int(i));
        if (codes_[i] == MetaInfo::Double) {
            double d = 0.0;
            if (v)
                std::memcpy(&d, v, sizeof d);
            p = formatDouble(p, d);
        } else {
            uint32_t k = 0;
            if (v)
                std::memcpy(&k, v, sizeof k);
            p = std::to_chars(p, p + kCellRoom, k).ptr;
        }
        *p++ = delimiter_;
    }
    if (n > 0)
        --p;
    *p++ = '\n';
    used_ = size_t(p - buffer_.data());
    ++rows_;
}
