#include "app/process/OutputFile.h"

#include "app/process/ExitCleanup.h"
#include "app/process/SignalsBlocked.h"
#include "host/FileName.h"
#include "host/MainUI.h"

#include <cerrno>
#include <climits>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr int kMaxLinks = 40;  // as the kernel's limit on a path's links

// The directory part of a path ("." for a bare name) and its last name.
QByteArray directoryOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    return slash == 0 ? QByteArrayLiteral("/") : path.left(slash);
}

QByteArray nameOf(const QByteArray& path) { return path.mid(path.lastIndexOf('/') + 1); }

// The temporary files of a target NAME are ".NAME.sna-X.tmp", X a base-36
// number; the run that writes one holds a lock on it.
QByteArray temporaryPrefix(const QByteArray& name) { return "." + name + ".sna-"; }
constexpr char kTemporarySuffix[] = ".tmp";
constexpr size_t kSuffixLength = sizeof kTemporarySuffix - 1;

bool isTemporary(const char* entry, const QByteArray& prefix)
{
    const size_t length = std::strlen(entry);
    if (length <= size_t(prefix.size()) + kSuffixLength ||
        std::strncmp(entry, prefix.constData(), size_t(prefix.size())) != 0 ||
        std::strcmp(entry + length - kSuffixLength, kTemporarySuffix) != 0)
        return false;
    for (const char* c = entry + prefix.size(); c < entry + length - kSuffixLength; ++c)
        if (!((*c >= '0' && *c <= '9') || (*c >= 'a' && *c <= 'z')))
            return false;
    return true;
}

// Removes the temporary files of target `name` in `dir` that runs killed
// before they could remove them left: ours (owner, regular file), not
// locked, and not written for a minute (a run locks its file right after
// making it).
void removeStaleTemporaries(const QByteArray& dir, const QByteArray& name)
{
    DIR* d = ::opendir(dir.constData());
    if (!d)
        return;
    const int dirFd = ::dirfd(d);
    const QByteArray prefix = temporaryPrefix(name);
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    while (const dirent* e = ::readdir(d)) {
        if (!isTemporary(e->d_name, prefix))
            continue;
        struct stat st;
        if (::fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != ::geteuid() || st.st_mtim.tv_sec > now.tv_sec - 60)
            continue;
        const int fd = ::openat(dirFd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat opened;
        if (::fstat(fd, &opened) == 0 && opened.st_dev == st.st_dev && opened.st_ino == st.st_ino &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlinkat(dirFd, e->d_name, 0);
        ::close(fd);
    }
    ::closedir(d);
}

// Follows the symbolic links of path to the name that is not a link (an
// existing file, or the name a dangling link points at). False with errno
// set on a loop or an unreadable link.
bool followLinks(QByteArray* path)
{
    for (int hops = 0;; ++hops) {
        struct stat st;
        if (::lstat(path->constData(), &st) != 0)
            return errno == ENOENT;
        if (!S_ISLNK(st.st_mode))
            return true;
        if (hops == kMaxLinks) {
            errno = ELOOP;
            return false;
        }
        char link[PATH_MAX];
        const ssize_t n = ::readlink(path->constData(), link, sizeof link);
        if (n < 0)
            return false;
        if (size_t(n) == sizeof link) {
            errno = ENAMETOOLONG;
            return false;
        }
        const QByteArray to(link, n);
        *path = to.startsWith('/') ? to : directoryOf(*path) + '/' + to;
    }
}

}  // namespace

QString cannotWrite(const QString& target, int err)
{
    return QStringLiteral("ERROR: cannot write '%1': %2.").arg(target, QString::fromLocal8Bit(std::strerror(err)));
}

OutputFile::~OutputFile() { discard(); }

bool OutputFile::fail(int err, QString* error)
{
    *error = cannotWrite(target_, err);
    discard();
    return false;
}

bool OutputFile::wouldReplace(const QString& target, const QString* input)
{
    struct stat out, in;
    if (::stat(fileNameBytes(target).constData(), &out) != 0 || !S_ISREG(out.st_mode))
        return false;
    const int found = input ? ::stat(fileNameBytes(*input).constData(), &in) : ::fstat(0, &in);
    return found == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino;
}

bool OutputFile::create(const QString& target, QString* error)
{
    target_ = target;
    QByteArray path = fileNameBytes(target);
    struct stat st;
    if (::stat(path.constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            *error = QStringLiteral("ERROR: cannot write '%1': it is a directory.").arg(target);
            return false;
        }
        if (!S_ISREG(st.st_mode))
            return openDirect(path, error);
    } else if (errno != ENOENT) {
        return fail(errno, error);
    }
    if (!followLinks(&path))
        return fail(errno, error);
    const bool exists = ::lstat(path.constData(), &st) == 0;
    if (exists) {
        // Refused as a write into the file would be, and read-only even for root.
        if (::faccessat(AT_FDCWD, path.constData(), W_OK, AT_EACCESS) != 0)
            return fail(errno, error);
        if ((st.st_mode & 0222) == 0)
            return fail(EACCES, error);
    }
    return openTemporary(path, exists ? &st : nullptr, error);
}

bool OutputFile::openDirect(const QByteArray& path, QString* error)
{
    fd_ = ::open(path.constData(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0)
        return fail(errno, error);
    return true;
}

bool OutputFile::openTemporary(const QByteArray& finalPath, const struct stat* existing, QString* error)
{
    const QByteArray dir = directoryOf(finalPath);
    const QByteArray name = nameOf(finalPath);
    removeStaleTemporaries(dir, name);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray candidate =
            dir + "/" + temporaryPrefix(name) +
            QByteArray::number(quint64(MainUI::getNearUniqueRandomID() & 0xffffffffffULL), 36) + kTemporarySuffix;
        // An existing file's copy starts owner-only until its owner and mode
        // are set. Made and registered as one step for the signal handlers.
        int fd, err;
        {
            const SignalsBlocked blocked;
            fd = ::open(candidate.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                        existing ? 0600 : 0666);
            err = errno;
            if (fd >= 0)
                ticket_ = exit_cleanup::addFile(candidate.constData(), fd);
        }
        if (fd < 0 && err == EEXIST)
            continue;
        if (fd < 0)
            return fail(err, error);
        fd_ = fd;
        temporary_ = candidate;
        final_ = finalPath;
        // Held on a descriptor of its own until the file is renamed or
        // removed: a later run that finds the file unlocked knows that its
        // run is gone.
        lockFd_ = ::open(candidate.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (lockFd_ >= 0)
            ::flock(lockFd_, LOCK_EX | LOCK_NB);
        if (existing) {
            struct stat own;
            if (::fstat(fd, &own) != 0)
                return fail(errno, error);
            if ((own.st_uid != existing->st_uid || own.st_gid != existing->st_gid) &&
                ::fchown(fd, existing->st_uid, existing->st_gid) != 0)
                return fail(errno, error);
            if (::fchmod(fd, existing->st_mode & 0777) != 0)
                return fail(errno, error);
        }
        return true;
    }
    *error = QStringLiteral("ERROR: cannot write '%1': no free temporary name.").arg(target_);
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
    fd_ = -1;
    if (closed != 0)
        return fail(errno, error);
    if (temporary_.isEmpty())
        return true;
    if (::rename(temporary_.constData(), final_.constData()) != 0)
        return fail(errno, error);
    exit_cleanup::forget(ticket_);
    ticket_ = -1;
    temporary_.clear();
    releaseLock();
    return true;
}

void OutputFile::releaseLock()
{
    if (lockFd_ >= 0)
        ::close(lockFd_);
    lockFd_ = -1;
}

void OutputFile::discard()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temporary_.isEmpty()) {
        if (ticket_ >= 0)
            exit_cleanup::removeNow(ticket_);
        else
            ::unlink(temporary_.constData());
        ticket_ = -1;
        temporary_.clear();
    }
    releaseLock();
}
