#include "app/process/WorkDir.h"

#include "app/process/ExitCleanup.h"
#include "host/FileName.h"

#include <QDir>


#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The absolute form of a path as QFileInfo gives it (cleaned, a trailing
// slash kept), by text: Qt's own file names are UTF-8 only.
QString absolute(const QString& path)
{
    QString full = path;
    char cwd[4096];
    if (!path.startsWith(QLatin1Char('/')) && ::getcwd(cwd, sizeof cwd))
        full = fileNameText(QByteArray(cwd)) + QLatin1Char('/') + path;
    full = QDir::cleanPath(full);
    if (path.endsWith(QLatin1Char('/')) && !full.endsWith(QLatin1Char('/')))
        full += QLatin1Char('/');
    return full;
}

}  // namespace

WorkDir::~WorkDir() { remove(); }

bool WorkDir::useExisting(const QString& dir, QString* error)
{
    struct stat st {};
    if (::stat(fileNameBytes(dir).constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        *error = QStringLiteral("sna: working directory '%1' does not exist").arg(dir);
        return false;
    }
    path_ = absolute(dir);
    owned_ = false;
    nameForTheHost(fileNameBytes(dir));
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
                     .arg(fileNameText(base), QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    path_ = fileNameText(pattern);
    owned_ = true;
    exit_cleanup::setPrivateDirectory(pattern.constData());
    nameForTheHost(pattern);
    return true;
}

void WorkDir::nameForTheHost(const QByteArray& dir)
{
    // The operators remove their spool files through Qt, whose file names
    // are UTF-8: a directory whose name is not gets a name that is, through
    // an open descriptor of it.
    if (fileNameIsUtf8(path_))
        return;
    dirFd_ = ::open(dir.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dirFd_ >= 0)
        path_ = QStringLiteral("/proc/self/fd/%1").arg(dirFd_);
}

void WorkDir::remove()
{
    if (owned_) {
        // ExitCleanup holds the same path; running it removes the directory.
        exit_cleanup::removePrivateDirectory();
        owned_ = false;
    }
    if (dirFd_ >= 0) {
        ::close(dirFd_);
        dirFd_ = -1;
    }
    path_.clear();
}
