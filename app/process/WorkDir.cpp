#include "app/process/WorkDir.h"

#include "app/process/ExitCleanup.h"
#include "app/process/SignalsBlocked.h"
#include "host/FileName.h"

#include <QDir>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kPrefix[] = "sna-";

// The PID of a private directory's name "sna-PID-XXXXXX", or 0 when name is
// not one.
pid_t pidOfName(const char* name)
{
    if (std::strncmp(name, kPrefix, sizeof kPrefix - 1) != 0)
        return 0;
    const char* p = name + sizeof kPrefix - 1;
    long long pid = 0;
    int digits = 0;
    for (; *p >= '0' && *p <= '9'; ++p, ++digits) {
        if (digits == 0 && *p == '0')
            return 0;
        pid = pid * 10 + (*p - '0');
        if (digits >= 9)
            return 0;
    }
    if (digits == 0 || *p != '-')
        return 0;
    ++p;
    for (int k = 0; k < 6; ++k, ++p) {
        const char c = *p;
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return 0;
    }
    return *p == '\0' ? pid_t(pid) : 0;
}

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

bool processGone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// Removes base/name when it is a stale private directory; true when removed.
bool removeIfStale(int baseFd, const QByteArray& base, const char* name)
{
    const pid_t pid = pidOfName(name);
    if (pid <= 0 || pid == ::getpid() || !processGone(pid))
        return false;
    struct stat st;
    if (::fstatat(baseFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != ::geteuid() || (st.st_mode & 07777) != 0700)
        return false;
    const int fd = ::openat(baseFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat opened;
    bool removed = false;
    if (::fstat(fd, &opened) == 0 && opened.st_dev == st.st_dev && opened.st_ino == st.st_ino &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        const QByteArray path = base + '/' + name;
        exit_cleanup::removeDirectoryAt(path.constData(), fd);
        removed = ::fstatat(baseFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0;
    }
    ::close(fd);
    return removed;
}

}  // namespace

WorkDir::~WorkDir() { remove(); }

bool WorkDir::useExisting(const QString& dir, QString* error)
{
    struct stat st {};
    if (::stat(fileNameBytes(dir).constData(), &st) != 0) {
        *error = QStringLiteral("sna: working directory '%1' does not exist").arg(dir);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        *error = QStringLiteral("sna: working directory '%1' is not a directory").arg(dir);
        return false;
    }
    path_ = absolute(dir);
    nameForTheHost(fileNameBytes(dir));
    return true;
}

QByteArray WorkDir::privateBase()
{
    const char* tmp = std::getenv("TMPDIR");
    QByteArray base = tmp && *tmp ? QByteArray(tmp) : QByteArray("/tmp");
    while (base.size() > 1 && base.endsWith('/'))
        base.chop(1);
    return base;
}

int WorkDir::removeStalePrivateDirectories(const QByteArray& base)
{
    DIR* dir = ::opendir(base.constData());
    if (!dir)
        return 0;
    int removed = 0;
    while (const dirent* entry = ::readdir(dir))
        if (removeIfStale(::dirfd(dir), base, entry->d_name))
            ++removed;
    ::closedir(dir);
    return removed;
}

bool WorkDir::createPrivate(QString* error)
{
    const QByteArray base = privateBase();
    removeStalePrivateDirectories(base);
    const auto cannotCreate = [&](int err) {
        *error = QStringLiteral("ERROR: cannot create a working directory in '%1': %2.")
                     .arg(fileNameText(base), QString::fromLocal8Bit(std::strerror(err)));
        return false;
    };
    QByteArray pattern = base + '/' + kPrefix + QByteArray::number(qint64(::getpid())) + "-XXXXXX";
    // Made, locked and registered as one step for the signal handlers.
    const SignalsBlocked blocked;
    if (!::mkdtemp(pattern.data()))
        return cannotCreate(errno);
    // The lock tells a later sna that this directory is in use, whatever
    // process number it sees.
    lockFd_ = ::open(pattern.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (lockFd_ < 0) {
        const int err = errno;
        ::rmdir(pattern.constData());
        return cannotCreate(err);
    }
    ::flock(lockFd_, LOCK_EX | LOCK_NB);
    ticket_ = exit_cleanup::addDirectory(pattern.constData(), lockFd_);
    privatePath_ = pattern;
    path_ = fileNameText(pattern);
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
    if (ticket_ >= 0)
        exit_cleanup::removeNow(ticket_);
    else if (lockFd_ >= 0)
        exit_cleanup::removeDirectoryAt(privatePath_.constData(), lockFd_);
    ticket_ = -1;
    if (lockFd_ >= 0) {
        ::close(lockFd_);
        lockFd_ = -1;
    }
    if (dirFd_ >= 0) {
        ::close(dirFd_);
        dirFd_ = -1;
    }
    privatePath_.clear();
    path_.clear();
}
