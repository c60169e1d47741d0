#include "host/HDFile.h"

#include "host/FileName.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <new>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kMagic[8] = {'S', 'N', 'A', 'H', 'D', '0', '1', '\n'};
constexpr size_t kBufferSize = size_t(4) << 20;       // the reader's
constexpr size_t kWriteBufferSize = kBufferSize / 2;  // each of the writer's two

// All of [data, data + n) to fd; 0, or the errno of the failed write.
int writeAll(int fd, const char* data, size_t n)
{
    size_t done = 0;
    while (done < n) {
        const ssize_t k = ::write(fd, data + done, n - done);
        if (k < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        done += size_t(k);
    }
    return 0;
}

size_t columnSize(MetaInfo type) { return type.code == MetaInfo::Double ? 8 : 4; }

// n bytes (4 or 8) from one column value to another: two fixed-size moves
// rather than a copy of a length known only at run time.
inline void copyColumn(void* to, const void* from, size_t n)
{
    if (n == 8)
        std::memcpy(to, from, 8);
    else
        std::memcpy(to, from, 4);
}

std::atomic<CItemHDWriter::CreatedHook> createdHook{nullptr};

std::mutex openFailureLock;
QString openFailure;  // under openFailureLock

}  // namespace

// ---- buffers ----------------------------------------------------------------

bool PageBuffer::resize(size_t n)
{
    if (n <= size_)
        return true;
    const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    const size_t bytes = (n + page - 1) / page * page;
    void* p = data_ ? ::mremap(data_, size_, bytes, MREMAP_MAYMOVE)
                    : ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return false;
    data_ = static_cast<char*>(p);
    size_ = bytes;
    return true;
}

void PageBuffer::release()
{
    if (data_)
        ::munmap(data_, size_);
    data_ = nullptr;
    size_ = 0;
}

void PageBuffer::swap(PageBuffer& other) noexcept
{
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
}

// ---- writer -----------------------------------------------------------------

CItemHDWriter::CItemHDWriter() = default;

void CItemHDWriter::setCreatedHook(CreatedHook hook) { createdHook.store(hook); }

QString CItemHDWriter::lastOpenFailure()
{
    const std::lock_guard<std::mutex> hold(openFailureLock);
    return openFailure;
}

CItemHDWriter::~CItemHDWriter()
{
    stopThread();
    if (fd_ >= 0)
        ::close(fd_);
}

void CItemHDWriter::stopThread()
{
    if (!thread_.joinable())
        return;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
    }
    handed_.notify_one();
    thread_.join();
    quit_ = false;
    pending_ = false;
    writing_.release();
}

void CItemHDWriter::writeLoop()
{
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
        handed_.wait(lock, [this] { return pending_ || quit_; });
        if (!pending_)
            return;
        lock.unlock();
        const int err = writeError_ ? writeError_ : writeAll(fd_, writing_.data(), writingBytes_);
        lock.lock();
        writeError_ = err;
        pending_ = false;
        written_.notify_one();
    }
}

bool CItemHDWriter::awaitWrite()
{
    if (!thread_.joinable())
        return true;
    std::unique_lock<std::mutex> lock(mutex_);
    written_.wait(lock, [this] { return !pending_; });
    if (writeError_ != 0) {
        fail(QStringLiteral("cannot write"), writeError_);
        return false;
    }
    return true;
}

bool CItemHDWriter::handOver()
{
    if (!thread_.joinable()) {
        if (!writing_.resize(buffer_.size()))
            throw std::bad_alloc();
        // The thread takes no signal: they stay with the threads that wait for them.
        sigset_t all, before;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &before);
        try {
            thread_ = std::thread([this] { writeLoop(); });
        } catch (...) {
            pthread_sigmask(SIG_SETMASK, &before, nullptr);
            throw;
        }
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
    } else if (!awaitWrite()) {
        return false;
    }
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        writing_.swap(buffer_);
        writingBytes_ = used_;
        pending_ = true;
    }
    handed_.notify_one();
    used_ = 0;
    return true;
}

void CItemHDWriter::fail(const QString& what, int err)
{
    if (error_.isEmpty())
        error_ = what + QStringLiteral(" (") + QString::fromLocal8Bit(std::strerror(err)) +
                 QLatin1Char(')');
}

bool CItemHDWriter::openHD(const QString& path, GlobalParameters*, int, int)
{
    stopThread();
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    writeError_ = 0;
    error_.clear();
    headerWritten_ = false;
    layoutRow_ = nullptr;
    used_ = 0;
    const QByteArray native = fileNameBytes(path);
    // With a hook, the file is made and handed to it with every signal held
    // back, so that no handler finds it made but not yet registered.
    const CreatedHook hook = createdHook.load();
    sigset_t all, before;
    sigfillset(&all);
    if (hook)
        pthread_sigmask(SIG_SETMASK, &all, &before);
    fd_ = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    const int err = errno;
    if (hook && fd_ >= 0)
        hook(native.constData(), fd_);
    if (hook)
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (fd_ < 0) {
        fail(QStringLiteral("cannot create"), err);
        const std::lock_guard<std::mutex> hold(openFailureLock);
        openFailure = error_;
        return false;
    }
    if (!buffer_.resize(kWriteBufferSize)) {
        ::close(fd_);
        fd_ = -1;
        throw std::bad_alloc();
    }
    return true;
}

bool CItemHDWriter::flush()
{
    if (const int err = writeAll(fd_, buffer_.data(), used_)) {
        fail(QStringLiteral("cannot write"), err);
        return false;
    }
    used_ = 0;
    return true;
}

bool CItemHDWriter::writeHeader(const OneRow* row)
{
    QByteArray header(kMagic, sizeof kMagic);
    const int columns = row ? row->numberOfColumns() : 0;
    const uint32_t n = uint32_t(columns);
    header.append(reinterpret_cast<const char*>(&n), 4);
    for (int i = 0; i < columns; ++i) {
        const int32_t code = row->metaType(i).code;
        const QByteArray name = row->colName(i).toUtf8();
        const uint32_t len = uint32_t(name.size());
        header.append(reinterpret_cast<const char*>(&code), 4);
        header.append(reinterpret_cast<const char*>(&len), 4);
        header.append(name);
    }
    if (!buffer_.resize(size_t(header.size()))) {
        fail(QStringLiteral("cannot write"), ENOMEM);
        return false;
    }
    std::memcpy(buffer_.data(), header.constData(), size_t(header.size()));
    used_ = size_t(header.size());
    headerWritten_ = true;
    return true;
}

bool CItemHDWriter::writeToHD(OneRow* row)
{
    if (fd_ < 0 || failed())
        return false;
    if (!headerWritten_ && !writeHeader(row))
        return false;
    const int n = row->numberOfColumns();
    if (row != layoutRow_ || row->layoutVersion() != layoutVersion_) {
        layoutRow_ = row;
        layoutVersion_ = row->layoutVersion();
        columnSizes_.resize(size_t(n));
        recordBytes_ = 0;
        for (int i = 0; i < n; ++i) {
            columnSizes_[size_t(i)] = uint8_t(columnSize(row->metaType(i)));
            recordBytes_ += columnSizes_[size_t(i)];
        }
    }
    const size_t need = recordBytes_;
    if (used_ + need > buffer_.size() && !handOver())
        return false;
    if (used_ + need > buffer_.size() && !buffer_.resize(used_ + need)) {  // a row longer than a buffer
        fail(QStringLiteral("cannot write"), ENOMEM);
        return false;
    }
    char* out = buffer_.data() + used_;
    const uint8_t* const sizes = columnSizes_.data();
    for (int i = 0; i < n; ++i) {
        const size_t size = sizes[i];
        const void* v = row->value(i);
        if (v)
            copyColumn(out, v, size);
        else
            std::memset(out, 0, size);
        out += size;
    }
    used_ += need;
    return true;
}

bool CItemHDWriter::closeHD(int)
{
    if (fd_ < 0)
        return !failed();
    if (!headerWritten_ && !failed())
        writeHeader(nullptr);  // no row written: a spool of no columns, read back as empty
    if (!failed() && awaitWrite())
        flush();
    stopThread();
    if (::close(fd_) != 0)
        fail(QStringLiteral("cannot write"), errno);
    fd_ = -1;
    buffer_.release();
    return !failed();
}

// ---- reader -----------------------------------------------------------------

CItemHDReader::CItemHDReader(PinOutMetaData* meta, bool) : row_(meta) {}

CItemHDReader::~CItemHDReader()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void CItemHDReader::fail(const QString& what, int err)
{
    if (error_.isEmpty())
        error_ = err ? what + QStringLiteral(" (") + QString::fromLocal8Bit(std::strerror(err)) +
                           QLatin1Char(')')
                     : what;
}

bool CItemHDReader::fill()
{
    if (begin_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    while (!eof_ && end_ < buffer_.size()) {
        const ssize_t n = ::read(fd_, buffer_.data() + end_, buffer_.size() - end_);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(QStringLiteral("cannot read"), errno);
            return false;
        }
        if (n == 0)
            eof_ = true;
        end_ += size_t(n);
    }
    return true;
}

bool CItemHDReader::init(GlobalParameters*, const QString& path, int, int, bool, bool)
{
    error_.clear();
    const QByteArray native = fileNameBytes(path);
    fd_ = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd_ < 0) {
        fail(QStringLiteral("cannot open"), errno);
        return false;
    }
    if (!buffer_.resize(kBufferSize)) {
        fail(QStringLiteral("cannot read"), ENOMEM);
        return false;
    }
    begin_ = end_ = 0;
    eof_ = false;
    if (!fill())
        return false;
    auto take = [this](void* dst, size_t n) {
        if (end_ - begin_ < n)
            return false;
        std::memcpy(dst, buffer_.data() + begin_, n);
        begin_ += n;
        return true;
    };
    char magic[sizeof kMagic];
    uint32_t columns = 0;
    if (!take(magic, sizeof magic) || std::memcmp(magic, kMagic, sizeof kMagic) != 0 ||
        !take(&columns, 4) || columns > 4096) {
        fail(QStringLiteral("not a spool file"), 0);
        return false;
    }
    row_.setNumberOfColumns(int(columns));
    std::vector<size_t> offsets;
    recordSize_ = 0;
    for (uint32_t i = 0; i < columns; ++i) {
        int32_t code = 0;
        uint32_t len = 0;
        if (!take(&code, 4) || !take(&len, 4) || len > end_ - begin_) {
            fail(QStringLiteral("damaged header"), 0);
            return false;
        }
        row_.setColName(int(i), QString::fromUtf8(buffer_.data() + begin_, qsizetype(len)));
        begin_ += len;
        row_.setMetaType(int(i), MetaInfo(code, -1));
        offsets.push_back(recordSize_);
        recordSize_ += columnSize(row_.metaType(int(i)));
    }
    record_.assign(recordSize_ + 8, 0);
    void** values = row_.getAllColForWrite();
    for (uint32_t i = 0; i < columns; ++i)
        values[i] = record_.data() + offsets[i];
    return true;
}

OneRow* CItemHDReader::readFromHD()
{
    if (fd_ < 0 || failed() || recordSize_ == 0)
        return nullptr;
    if (end_ - begin_ < recordSize_) {
        if (!fill())
            return nullptr;
        if (end_ == begin_)
            return nullptr;  // clean end of file
        if (end_ - begin_ < recordSize_) {
            fail(QStringLiteral("ends inside a row"), 0);
            return nullptr;
        }
    }
    // The record of the loader's spool (two keys and a weight) in two
    // fixed-size moves, any other in one copy.
    if (recordSize_ == 16) {
        std::memcpy(record_.data(), buffer_.data() + begin_, 8);
        std::memcpy(record_.data() + 8, buffer_.data() + begin_ + 8, 8);
    } else {
        std::memcpy(record_.data(), buffer_.data() + begin_, recordSize_);
    }
    begin_ += recordSize_;
    return &row_;
}

void CItemHDReader::closeHD()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    buffer_.release();
}
