#pragma once
// OutputFile: an output that appears whole or not at all.
//
// The rows are written to a temporary file beside the target (same
// directory, so the final rename is atomic), created exclusively (O_EXCL,
// never through an existing name or link) with the permissions a new file
// gets (0666 less the umask). commit() renames it over the target; a run that
// fails or is stopped calls discard() (or simply ends: the file is registered
// with ExitCleanup), and an existing target is never touched.

#include <QString>

#include <cstddef>

// The error line of an output that cannot be written: "ERROR: cannot write
// 'TARGET': <strerror(err)>."
QString cannotWrite(const QString& target, int err);

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates the temporary file for target. False with *error set on failure.
    bool create(const QString& target, QString* error);
    int fd() const { return fd_; }
    const QString& target() const { return target_; }
    const QString& temporaryPath() const { return temporary_; }

    // Writes all size bytes (retrying after a signal). False with *error set
    // on a write fault.
    bool write(const char* text, size_t size, QString* error);

    // Closes and renames over the target. False with *error on failure (the
    // temporary file is then removed).
    bool commit(QString* error);
    // Closes and removes the temporary file.
    void discard();

private:
    int fd_ = -1;
    QString target_;
    QString temporary_;
};
