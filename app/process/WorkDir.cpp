#include "app/process/WorkDir.h"

#include "app/process/ExitCleanup.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <cstring>

WorkDir::~WorkDir() { remove(); }

bool WorkDir::useExisting(const QString& dir, QString* error)
{
    const QFileInfo info(dir);
    if (!info.isDir()) {
        *error = QStringLiteral("sna: working directory '%1' does not exist").arg(dir);
        return false;
    }
    path_ = info.absoluteFilePath();
    owned_ = false;
    return true;
}

bool WorkDir::createPrivate(QString* error)
{
    const char* tmp = std::getenv("TMPDIR");
    QByteArray base = tmp && *tmp ? QByteArray(tmp) : QByteArray("/tmp");
    while (base.size() > 1 && base.endsWith('/'))
        base.chop(1);
    QByteArray pattern = base + "/sna-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        *error = QStringLiteral("ERROR: cannot create a working directory in '%1': %2.")
                     .arg(QString::fromLocal8Bit(base), QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    path_ = QString::fromLocal8Bit(pattern);
    owned_ = true;
    exit_cleanup::setPrivateDirectory(pattern.constData());
    return true;
}

void WorkDir::remove()
{
    if (owned_) {
        // ExitCleanup holds the same path; running it removes the directory.
        exit_cleanup::removePrivateDirectory();
        owned_ = false;
    }
    path_.clear();
}
