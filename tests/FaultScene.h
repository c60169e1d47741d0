#pragma once
// A scene for runs of sna that may fail or be stopped: a private root with
// the child's working directory (cwd), its TMPDIR (tmp), a spool directory
// for --workdir (work) and an output directory (out) holding an old output
// out.csv. leftovers() lists what a run left where nothing may stay; a small
// tmpfs (when this process may mount one) gives a full or read-only
// directory.

#include "tests/AppProcess.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <random>
#include <string>

#include <sys/mount.h>
#include <sys/stat.h>

namespace faultscene {

inline std::string readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
}

inline void writeText(const QString& path, const std::string& text)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(text.data(), qint64(text.size()));
}

// An arc table of a path 0-1-2-...-n with pseudo-random weights: its spool
// takes about 16 bytes an arc, its SignificanceLevel output about 90.
inline std::string pathArcs(int n)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<double> weight(0.01, 1.0);
    std::string text = "A,B,Weight\n";
    for (int k = 0; k < n; ++k)
        text += std::to_string(k) + "," + std::to_string(k + 1) + "," + std::to_string(weight(random)) + "\n";
    return text;
}

// A tmpfs of its own at a directory of the scene, unmounted at the end.
class Tmpfs {
public:
    Tmpfs() = default;
    ~Tmpfs()
    {
        if (mounted_)
            ::umount2(at_.constData(), MNT_DETACH);
    }
    Tmpfs(const Tmpfs&) = delete;
    Tmpfs& operator=(const Tmpfs&) = delete;

    // False when this process may not mount.
    bool mount(const QString& at, int kib)
    {
        at_ = QFile::encodeName(at);
        const QByteArray options = "size=" + QByteArray::number(kib) + "k,mode=0755";
        mounted_ = ::mount("tmpfs", at_.constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) == 0;
        return mounted_;
    }
    bool makeReadOnly()
    {
        return ::mount("tmpfs", at_.constData(), "tmpfs", MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) == 0;
    }
    // Fills the file system with one file, named filler, to its last byte.
    void fill()
    {
        QFile f(QString::fromLocal8Bit(at_) + "/filler");
        if (!f.open(QIODevice::WriteOnly))
            return;
        const std::string block(512, 'f');
        while (f.write(block.data(), qint64(block.size())) > 0 && f.flush()) {
        }
        f.write("f", 1);
        f.flush();
    }

private:
    QByteArray at_;
    bool mounted_ = false;
};

class Scene {
public:
    Scene()
    {
        for (const char* d : {"cwd", "tmp", "work", "out"})
            QDir(root.path()).mkdir(QString::fromLatin1(d));
    }
    // Writes the old output (call again after mounting over out).
    void writeOldOutput() const { writeText(out("out.csv"), "old\n"); }

    QString cwd() const { return root.filePath("cwd"); }
    QString tmp() const { return root.filePath("tmp"); }
    QString work() const { return root.filePath("work"); }
    QString out(const char* name = nullptr) const
    {
        return name ? root.filePath(QStringLiteral("out/") + QLatin1String(name)) : root.filePath("out");
    }
    QString file(const char* name) const { return root.filePath(QLatin1String(name)); }

    apptest::ChildSetup setup(long long fileSizeLimit = -1) const
    {
        apptest::ChildSetup s;
        s.workingDirectory = cwd().toStdString();
        s.environment = {{"TMPDIR", tmp().toStdString()}};
        s.fileSizeLimit = fileSizeLimit;
        return s;
    }

    // Every entry under cwd, tmp and work, and every entry of out other
    // than the allowed names; empty when the run left nothing behind.
    QStringList leftovers(const QStringList& allowedInOut = {QStringLiteral("out.csv")}) const
    {
        QStringList left;
        for (const QString& dir : {cwd(), tmp(), work()}) {
            QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                            QDirIterator::Subdirectories);
            while (it.hasNext())
                left << it.next();
        }
        for (const QString& name :
             QDir(out()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
            if (!allowedInOut.contains(name))
                left << out() + "/" + name;
        return left;
    }

    QTemporaryDir root;
};

}  // namespace faultscene
