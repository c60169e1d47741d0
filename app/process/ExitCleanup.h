#pragma once
// ExitCleanup: what sna must remove however it ends. A normal end, exit()
// (the allocation stop ends the process with exit code 99), a stop signal
// and every other catchable fatal signal (SignalStop) all remove the
// registered files (the temporary output, the spool files) and the private
// working directory with its files.
//
// An entry is a path together with the identity (device and inode) of what
// this process created there: clean-up removes the path only while it still
// names that same file or directory, so a file already renamed into place or
// removed, and anything made later under the same name, stays untouched.
//
// The entries live in a fixed table of the process, so that the
// signal-handler path needs no allocation: it uses only lstat, open, fstat,
// lseek, getdents64, unlinkat, unlink, rmdir and close, all safe in a signal
// handler. An entry is claimed atomically, so a handler that
// interrupts a registration, or runs while another thread cleans up, never
// reads a half-written entry or removes anything twice.

namespace exit_cleanup {

// Installs the atexit hook (once).
void install();

// Registers the file just created at path and open as fd; returns its
// ticket, or -1 when the path is too long or the table is full (entries
// whose files are gone are reused first).
int addFile(const char* path, int fd);
// Registers the private directory at path, open as fd; the files in it
// (one level: not subdirectories) are removed with it. Returns the ticket or
// -1.
int addDirectory(const char* path, int fd);
// Removes the entry's file or directory now and forgets it; -1 is ignored.
void removeNow(int ticket);
// Forgets the entry without removing anything; -1 is ignored.
void forget(int ticket);

// Removes everything registered and forgets it. Safe in a signal handler.
void runNow();

// Removes the files of the directory open as fd (one level: a
// subdirectory stays, and keeps the directory), then the directory at path,
// provided path still names the directory open as fd. Safe in a signal
// handler.
void removeDirectoryAt(const char* path, int fd);

}  // namespace exit_cleanup
