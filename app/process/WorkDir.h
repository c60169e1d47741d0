#pragma once
// WorkDir: the directory of the spool files of a run. Either the one the user
// names (kept as it is) or a private one made with mkdtemp under $TMPDIR (or
// /tmp), readable by the owner only, and removed with its files when sna
// ends, also after a failure, exit() or a fatal signal (ExitCleanup).
//
// A private directory is named "sna-PID-XXXXXX" after the process that made
// it, and that process holds an exclusive flock on it while it lives. Only
// SIGKILL (or a power cut) leaves one behind; the next sna that makes a
// private directory under the same base removes such stale ones first, and
// only those that are provably its own kind's leftovers (see
// removeStalePrivateDirectories).
//
// The directory's name may be any bytes (host/FileName.h); when they are not
// UTF-8 the host is given the directory as /proc/self/fd/N, a name that Qt's
// file functions (with which the operators remove their spool files) reach.

#include <QByteArray>
#include <QString>

class WorkDir {
public:
    WorkDir() = default;
    ~WorkDir();
    WorkDir(const WorkDir&) = delete;
    WorkDir& operator=(const WorkDir&) = delete;

    // Uses an existing directory. False with *error when it is not one.
    bool useExisting(const QString& dir, QString* error);
    // Removes the stale private directories under the base, then makes the
    // private directory. False with *error on failure.
    bool createPrivate(QString* error);

    // The directory's name for the host.
    const QString& path() const { return path_; }
    // Removes the private directory now (nothing for a user's directory).
    void remove();

    // The base directory of private directories: $TMPDIR, or /tmp when it is
    // unset or empty, without trailing slashes.
    static QByteArray privateBase();
    // Removes every entry of base that is a stale private directory: named
    // "sna-PID-XXXXXX" (PID in decimal, six letters or digits), a directory
    // and not a link, owned by this user with mode 0700, its PID not this
    // process and not a live process, and no flock held on it; its files go
    // with it (a subdirectory in it keeps it). Returns how many were
    // removed. Cost: one read of base and a few system calls per candidate.
    static int removeStalePrivateDirectories(const QByteArray& base);

private:
    void nameForTheHost(const QByteArray& dir);

    QString path_;
    int ticket_ = -1;  // the ExitCleanup entry of a private directory
    int lockFd_ = -1;  // the private directory, open and flocked
    QByteArray privatePath_;
    int dirFd_ = -1;  // the directory, while the host names it through it
};
