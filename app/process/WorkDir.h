#pragma once
// WorkDir: the directory of the spool files of a run. Either the one the user
// names (kept as it is) or a private one made with mkdtemp under $TMPDIR (or
// /tmp), readable by the owner only, and removed with its files when sna
// ends, also after a failure, exit() or a stopping signal (ExitCleanup).
// The directory's name may be any bytes (host/FileName.h); when they are not
// UTF-8 the host is given the directory as /proc/self/fd/N, a name that Qt's
// file functions (with which the operators remove their spool files) reach.

#include <QString>

class WorkDir {
public:
    WorkDir() = default;
    ~WorkDir();
    WorkDir(const WorkDir&) = delete;
    WorkDir& operator=(const WorkDir&) = delete;

    // Uses an existing directory. False with *error when it is not one.
    bool useExisting(const QString& dir, QString* error);
    // Makes the private directory. False with *error on failure.
    bool createPrivate(QString* error);

    // The directory's name for the host.
    const QString& path() const { return path_; }
    // Removes the private directory now (nothing for a user's directory).
    void remove();

private:
    void nameForTheHost(const QByteArray& dir);

    QString path_;
    bool owned_ = false;
    int dirFd_ = -1;  // the directory, while the host names it through it
};
