#include "app/process/OutputFile.h"

#include "app/process/ExitCleanup.h"
#include "host/MainUI.h"

#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {
QString systemError(int err) { return QString::fromLocal8Bit(std::strerror(err)); }
}

OutputFile::~OutputFile() { discard(); }

bool OutputFile::create(const QString& target, QString* error)
{
    target_ = target;
    const QFileInfo info(target);
    if (info.isDir()) {
        *error = QStringLiteral("ERROR: cannot write '%1': it is a directory.").arg(target);
        return false;
    }
    const QString dir = info.absolutePath();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString candidate = QStringLiteral("%1/.%2.sna-%3.tmp")
                                      .arg(dir, info.fileName())
                                      .arg(MainUI::getNearUniqueRandomID() & 0xffffffffffULL, 0, 36);
        const QByteArray path = candidate.toLocal8Bit();
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0) {
            fd_ = fd;
            temporary_ = candidate;
            exit_cleanup::setTemporaryFile(path.constData());
            return true;
        }
        if (errno != EEXIST) {
            *error = QStringLiteral("ERROR: cannot write '%1': %2.").arg(target, systemError(errno));
            return false;
        }
    }
    *error = QStringLiteral("ERROR: cannot write '%1': no free temporary name.").arg(target);
    return false;
}

bool OutputFile::commit(QString* error)
{
    if (fd_ < 0)
        return false;
    const int closed = ::close(fd_);
    const int closeErr = errno;
    fd_ = -1;
    if (closed != 0) {
        *error = QStringLiteral("ERROR: cannot write '%1': %2.").arg(target_, systemError(closeErr));
        discard();
        return false;
    }
    if (::rename(temporary_.toLocal8Bit().constData(), target_.toLocal8Bit().constData()) != 0) {
        *error = QStringLiteral("ERROR: cannot write '%1': %2.").arg(target_, systemError(errno));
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
        ::unlink(temporary_.toLocal8Bit().constData());
        exit_cleanup::setTemporaryFile(nullptr);
        temporary_.clear();
    }
}
