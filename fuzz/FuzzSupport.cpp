#include "fuzz/FuzzSupport.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <string>

#include <dirent.h>
#include <sys/mman.h>
#include <unistd.h>

namespace fuzz {

namespace {
QString madeDir;
void removeMadeDir()
{
    if (!madeDir.isEmpty())
        QDir(madeDir).removeRecursively();
}
}  // namespace

const QString& privateDir()
{
    if (madeDir.isEmpty()) {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/sna-fuzz-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            fault("cannot make the private directory", QString::fromLocal8Bit(std::strerror(errno)));
        madeDir = QString::fromLocal8Bit(pattern.c_str());
        std::atexit(removeMadeDir);
    }
    return madeDir;
}

int entriesIn(const QString& dir)
{
    DIR* d = ::opendir(dir.toLocal8Bit().constData());
    if (!d)
        return -1;
    int n = 0;
    while (const dirent* e = ::readdir(d))
        n += std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0;
    ::closedir(d);
    return n;
}

int bytesAsFd(const uint8_t* data, size_t size)
{
    const int fd = ::memfd_create("fuzz-input", MFD_CLOEXEC);
    if (fd < 0)
        fault("memfd_create", QString::fromLocal8Bit(std::strerror(errno)));
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0)
            fault("write to the in-memory file");
        done += size_t(n);
    }
    if (::lseek(fd, 0, SEEK_SET) != 0)
        fault("lseek");
    return fd;
}

void writeFile(const QString& path, const uint8_t* data, size_t size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size))
        fault("cannot write", path);
}

}  // namespace fuzz
