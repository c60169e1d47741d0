#pragma once
// OutputFile: an output that appears whole or not at all, where the target
// allows it.
//
// A target that is a regular file, or does not exist, gets a temporary file
// beside it (same directory, so the final rename is atomic), created
// exclusively (O_EXCL, never through an existing name or link) and
// registered with ExitCleanup; commit() renames it over the target. A run
// that fails or is stopped calls discard() (or simply ends), and an existing
// target is never touched then. The run holds a lock (flock) on its
// temporary file, so that a later run for the same target removes what a
// killed one left (unlocked, not written for a minute) before it makes its
// own. A symbolic link is followed to its final
// target (a dangling one to the name it points at): the temporary file is
// made and renamed beside that, so the link stays a link. An existing file
// keeps its permission bits (rwx for owner, group, others) and its owner and
// group; a new one gets 0666 less the umask. An existing file that may not
// be written (its mode grants no write permission, or the process has
// none) is refused as a write to it would be: "Permission denied", even for
// root; an owner that cannot be kept is refused as well.
//
// A target that exists and is neither a regular file nor a directory (a
// device, a FIFO, standard output by name) is opened and written directly:
// it is never replaced, write errors are reported the same way, and what is
// written before a failure stays written. Opening a FIFO waits for its
// reader.

#include "host/FileName.h"

#include <QByteArray>
#include <QString>

#include <cstddef>

struct stat;

// The error line of an output that cannot be written: "ERROR: cannot write
// 'TARGET': <strerror(err)>."
QString cannotWrite(const QString& target, int err);

class OutputFile {
public:
    // Whether target is an existing regular file (links followed) that is
    // also the file at input, or standard input's file when input is null:
    // the file that a commit would replace.
    static bool wouldReplace(const QString& target, const QString* input);

    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Opens the output for target: the temporary file, or the target itself
    // when it is written directly. False with *error set on failure (the
    // error of an interrupted open of a FIFO is EINTR's).
    bool create(const QString& target, QString* error);
    int fd() const { return fd_; }
    const QString& target() const { return target_; }
    // The temporary file; empty for a target written directly.
    QString temporaryPath() const { return fileNameText(temporary_); }
    bool writesDirectly() const { return fd_ >= 0 && temporary_.isEmpty(); }

    // Writes all size bytes (retrying after a signal). False with *error set
    // on a write fault.
    bool write(const char* text, size_t size, QString* error);

    // Closes and renames over the final target (closes only, for a direct
    // target). False with *error on failure (the temporary file is then
    // removed).
    bool commit(QString* error);
    // Closes and removes the temporary file.
    void discard();

private:
    bool openDirect(const QByteArray& path, QString* error);
    bool openTemporary(const QByteArray& finalPath, const struct stat* existing, QString* error);
    bool fail(int err, QString* error);
    void releaseLock();

    int fd_ = -1;
    int lockFd_ = -1;  // holds the temporary file's lock
    int ticket_ = -1;  // the temporary file's ExitCleanup entry
    QString target_;
    QByteArray final_;      // the file the rename replaces
    QByteArray temporary_;  // empty when writing directly
};
