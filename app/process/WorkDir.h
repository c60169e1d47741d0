#pragma once
// WorkDir: the directory of the spool files of a run. Either the one the user
// names (kept as it is) or a private one made with mkdtemp under $TMPDIR (or
// /tmp), readable by the owner only, and removed with its files when sna
// ends, also after a failure, exit() or a stopping signal (ExitCleanup).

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

    const QString& path() const { return path_; }
    // Removes the private directory now (nothing for a user's directory).
    void remove();

private:
    QString path_;
    bool owned_ = false;
};
