#include "app/process/ExitCleanup.h"

#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr size_t kPathMax = 4096;
char temporaryFile[kPathMax];
char privateDirectory[kPathMax];
bool installed = false;

void store(char* to, const char* path)
{
    if (!path || std::strlen(path) >= kPathMax) {
        to[0] = '\0';
        return;
    }
    std::strcpy(to, path);
}

// Unlinks every entry of the directory (no recursion: the spool files are
// plain files), then the directory.
void removeDirectory(const char* path)
{
    const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0) {
        alignas(8) char entries[8192];
        while (true) {
            const long n = ::syscall(SYS_getdents64, fd, entries, sizeof entries);
            if (n <= 0)
                break;
            for (long offset = 0; offset < n;) {
                // struct linux_dirent64: ino (8), off (8), reclen (2), type (1), name
                unsigned short reclen;
                std::memcpy(&reclen, entries + offset + 16, sizeof reclen);
                const char* name = entries + offset + 19;
                if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0)
                    ::unlinkat(fd, name, 0);
                offset += reclen;
            }
        }
        ::close(fd);
    }
    ::rmdir(path);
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

void setTemporaryFile(const char* path) { store(temporaryFile, path); }
void setPrivateDirectory(const char* path) { store(privateDirectory, path); }

void runNow()
{
    if (temporaryFile[0]) {
        ::unlink(temporaryFile);
        temporaryFile[0] = '\0';
    }
    removePrivateDirectory();
}

void removePrivateDirectory()
{
    if (privateDirectory[0]) {
        removeDirectory(privateDirectory);
        privateDirectory[0] = '\0';
    }
}

}  // namespace exit_cleanup
