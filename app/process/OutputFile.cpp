#include "app/process/OutputFile.h"

#include "app/process/ExitCleanup.h"
#include "host/FileName.h"
#include "host/MainUI.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

QString cannotWrite(const QString& target, int err)
{
    return QStringLiteral("ERROR: cannot write '%1': %2.").arg(target, QString::fromLocal8Bit(std::strerror(err)));
}

OutputFile::~OutputFile() { discard(); }

bool OutputFile::create(const QString& target, QString* error)
{
    target_ = target;
    struct stat st {};
    if (::stat(fileNameBytes(target).constData(), &st) == 0 && S_ISDIR(st.st_mode)) {
        *error = QStringLiteral("ERROR: cannot write '%1': it is a directory.").arg(target);
        return false;
    }
    // The directory and the name of the target, by text (not through Qt's
    // file names, which are UTF-8 only).
    const qsizetype slash = target.lastIndexOf(QLatin1Char('/'));
    const QString dir = slash < 0 ? QStringLiteral(".") : slash == 0 ? QStringLiteral("/") : target.left(slash);
    const QString fileName = target.mid(slash + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString candidate = QStringLiteral("%1/.%2.sna-%3.tmp")
                                      .arg(dir, fileName)
                                      .arg(MainUI::getNearUniqueRandomID() & 0xffffffffffULL, 0, 36);
        const QByteArray path = fileNameBytes(candidate);
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0) {
            fd_ = fd;
            temporary_ = candidate;
            exit_cleanup::setTemporaryFile(path.constData());
            return true;
        }
        if (errno != EEXIST) {
            *error = cannotWrite(target, errno);
            return false;
        }
    }
    *error = QStringLiteral("ERROR: cannot write '%1': no free temporary name.").arg(target);
    return false;
}

bool OutputFile::write(const char* text, size_t size, QString* error)
{
    while (size > 0) {
        const ssize_t n = ::write(fd_, text, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *error = cannotWrite(target_, errno);
            return false;
        }
        text += n;
        size -= size_t(n);
    }
    return true;
}

bool OutputFile::commit(QString* error)
{
    if (fd_ < 0)
        return false;
    const int closed = ::close(fd_);
    const int closeErr = errno;
    fd_ = -1;
    if (closed != 0) {
        *error = cannotWrite(target_, closeErr);
        discard();
        return false;
    }
    if (::rename(fileNameBytes(temporary_).constData(), fileNameBytes(target_).constData()) != 0) {
        *error = cannotWrite(target_, errno);
        discard();
        return false;
    }
    exit_cleanup::setTemporaryFile(nullptr);
    temporary_.clear();
    return true;
}

void OutputFile::discard()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temporary_.isEmpty()) {
        ::unlink(fileNameBytes(temporary_).constData());
        exit_cleanup::setTemporaryFile(nullptr);
        temporary_.clear();
    }
}
