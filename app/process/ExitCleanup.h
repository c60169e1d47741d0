#pragma once
// ExitCleanup: what sna must remove however it ends. A normal end, exit()
// (the allocation stop ends the process with exit code 99) and a forced stop
// from a signal handler all remove the registered temporary output file and
// the private working directory with its files.
//
// The paths live in fixed arrays of the process, so that the signal-handler
// path needs no allocation: it uses only open, getdents64, unlinkat, unlink
// and rmdir, all safe in a signal handler.

namespace exit_cleanup {

// Installs the atexit hook (once).
void install();

// The temporary output file, removed unless released first; null forgets it.
void setTemporaryFile(const char* path);
// The private working directory, removed with the files in it (one level);
// null forgets it.
void setPrivateDirectory(const char* path);

// Removes what is registered and forgets it. Safe in a signal handler.
void runNow();
// Removes only the private directory and forgets it.
void removePrivateDirectory();

}  // namespace exit_cleanup
