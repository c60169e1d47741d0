#include "app/process/ExitCleanup.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr size_t kPathMax = 4096;
constexpr int kEntries = 16;

// An entry's state: Free, Busy (claimed by one party that fills, checks or
// removes it), Held (registered).
enum : int { Free = 0, Busy = 1, Held = 2 };

struct Entry {
    std::atomic<int> state{Free};
    bool directory = false;
    dev_t device = 0;
    ino_t inode = 0;
    char path[kPathMax];
};

Entry entries[kEntries];
bool installed = false;

bool claim(Entry& e, int from)
{
    int expected = from;
    return e.state.compare_exchange_strong(expected, Busy);
}

// True when path names the same object as the identity, without following a
// final symbolic link.
bool stillNames(const char* path, dev_t device, ino_t inode)
{
    struct stat now;
    return ::lstat(path, &now) == 0 && now.st_dev == device && now.st_ino == inode;
}

// Removes what a held entry names; the caller has claimed it.
void removeEntry(const Entry& e)
{
    if (!e.directory) {
        if (stillNames(e.path, e.device, e.inode))
            ::unlink(e.path);
        return;
    }
    const int fd = ::open(e.path, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return;
    struct stat opened;
    if (::fstat(fd, &opened) == 0 && opened.st_dev == e.device && opened.st_ino == e.inode)
        exit_cleanup::removeDirectoryAt(e.path, fd);
    ::close(fd);
}

// Entries of files that are gone (renamed into place or removed by their
// owner) are freed for reuse. Not for a signal handler.
void pruneGoneFiles()
{
    for (Entry& e : entries) {
        if (!claim(e, Held))
            continue;
        const bool gone = !e.directory && !stillNames(e.path, e.device, e.inode);
        e.state.store(gone ? Free : Held);
    }
}

int add(const char* path, int fd, bool directory)
{
    struct stat st;
    if (!path || std::strlen(path) >= kPathMax || ::fstat(fd, &st) != 0)
        return -1;
    for (int pass = 0; pass < 2; ++pass) {
        for (int k = 0; k < kEntries; ++k) {
            Entry& e = entries[k];
            if (!claim(e, Free))
                continue;
            e.directory = directory;
            e.device = st.st_dev;
            e.inode = st.st_ino;
            std::strcpy(e.path, path);
            e.state.store(Held);
            return k;
        }
        pruneGoneFiles();
    }
    return -1;
}

void atExit() { exit_cleanup::runNow(); }

}  // namespace

namespace exit_cleanup {

void install()
{
    if (!installed) {
        installed = true;
        std::atexit(atExit);
    }
}

int addFile(const char* path, int fd) { return add(path, fd, false); }
int addDirectory(const char* path, int fd) { return add(path, fd, true); }

void removeNow(int ticket)
{
    if (ticket < 0 || ticket >= kEntries || !claim(entries[ticket], Held))
        return;
    removeEntry(entries[ticket]);
    entries[ticket].state.store(Free);
}

void forget(int ticket)
{
    if (ticket >= 0 && ticket < kEntries && claim(entries[ticket], Held))
        entries[ticket].state.store(Free);
}

void runNow()
{
    // Files first: the spool files may lie in the private directory.
    for (int pass = 0; pass < 2; ++pass)
        for (int k = 0; k < kEntries; ++k)
            if (entries[k].directory == (pass == 1))
                removeNow(k);
}

void removeDirectoryAt(const char* path, int fd)
{
    struct stat opened;
    if (::fstat(fd, &opened) != 0 || !stillNames(path, opened.st_dev, opened.st_ino))
        return;
    // Read again from the start while a pass removed something: a directory
    // changed while it is read may skip an entry.
    alignas(8) char buffer[8192];
    for (bool removed = true; removed;) {
        removed = false;
        if (::lseek(fd, 0, SEEK_SET) != 0)
            break;
        long n;
        while ((n = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer)) > 0) {
            for (long offset = 0; offset < n;) {
                // struct linux_dirent64: ino (8), off (8), reclen (2), type (1), name
                unsigned short reclen;
                std::memcpy(&reclen, buffer + offset + 16, sizeof reclen);
                const char* name = buffer + offset + 19;
                // unlinkat without AT_REMOVEDIR leaves a subdirectory, and
                // removes a link, never what it points at.
                if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0 && ::unlinkat(fd, name, 0) == 0)
                    removed = true;
                offset += reclen;
            }
        }
    }
    ::rmdir(path);
}

}  // namespace exit_cleanup
