// File names that are not UTF-8 on sna's command line: the tables, the
// output, the documents and the working directory are found and written
// under their own bytes, and messages name them by those bytes.
#include "tests/AppProcess.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include <dirent.h>
#include <ftw.h>
#include <sys/stat.h>

using apptest::runBytes;

namespace {

// The names in a directory, as bytes.
std::set<std::string> namesIn(const std::string& dir)
{
    std::set<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (const dirent* e = ::readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.insert(e->d_name);
        ::closedir(d);
    }
    return names;
}

void writeFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return in ? text.str() : std::string("<none>");
}

// TMPDIR for the children started in one scope.
struct TmpDirFor {
    explicit TmpDirFor(const std::string& dir)
    {
        if (const char* old = std::getenv("TMPDIR"))
            saved = old, had = true;
        ::setenv("TMPDIR", dir.c_str(), 1);
    }
    ~TmpDirFor()
    {
        if (had)
            ::setenv("TMPDIR", saved.c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }
    std::string saved;
    bool had = false;
};

// A directory tree removed by its bytes when the scope ends (Qt's own
// removal cannot name what is not UTF-8).
struct RemovedTree {
    std::string path;
    ~RemovedTree()
    {
        ::nftw(
            path.c_str(), [](const char* p, const struct stat*, int, FTW*) { return ::remove(p); }, 16,
            FTW_DEPTH | FTW_PHYS);
    }
};

TEST(AppFileNames, NamesThatAreNotUtf8PassThroughAsBytes)
{
    QTemporaryDir tmp;
    const std::string root = tmp.path().toStdString() + "/r\xe9";
    ASSERT_EQ(::mkdir(root.c_str(), 0700), 0);
    const RemovedTree removed{root};
    const std::string arcs = root + "/arcs\xe9\xff.csv", communities = root + "/c\xe9.csv",
                      out = root + "/o\xe9.csv", doc = root + "/d\xe9.xml", work = root + "/w\xe9";
    ASSERT_EQ(::mkdir(work.c_str(), 0700), 0);
    writeFile(arcs, "A,B,Weight\n1,2,1\n2,3,2\n3,1,1\n");
    writeFile(communities, "A,Community\n1,1\n2,1\n3,2\n");

    apptest::Result r = runBytes({"save", "Leadership", "--set", "algo1=1", "--doc", doc});
    ASSERT_EQ(r.status, 0) << r.err;
    {
        // The private working directory under a TMPDIR that is not UTF-8.
        TmpDirFor env(work);
        r = runBytes({"run", "Leadership", "--doc", doc, "--arcs", arcs, "--communities", communities, "--out", out,
                      "-q"});
    }
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(readFile(out).substr(0, 17), "id,Leadership_(1)");
    r = runBytes({"run", "SignificanceLevel", "--arcs", arcs, "--workdir", work, "--out", out, "-q"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(out), "A,B,Weight,significanceLevel\n1,2,1.0,0.5\n1,3,1.0,0.5\n2,1,1.0,0.5\n2,3,2.0,0.6666666666666666\n"
                             "3,1,1.0,0.5\n3,2,2.0,0.6666666666666666\n");
    // Nothing else was made: no name under another spelling, no spool left.
    EXPECT_EQ(namesIn(root), (std::set<std::string>{"arcs\xe9\xff.csv", "c\xe9.csv", "o\xe9.csv", "d\xe9.xml", "w\xe9"}));
    EXPECT_TRUE(namesIn(work).empty());

    // Messages name a file by its bytes.
    const std::string missing = root + "/no\xe9.csv";
    r = runBytes({"run", "SignificanceLevel", "--arcs", missing});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "ERROR: cannot open '" + missing + "': No such file or directory.\n");
    r = runBytes({"run", "SignificanceLevel", "--doc", missing, "--layout"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "sna: cannot read the document '" + missing + "': No such file or directory\n");
    r = runBytes({"run", "SignificanceLevel", "--arcs", arcs, "--workdir", missing});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "sna: working directory '" + missing + "' does not exist\n");
    r = runBytes({"run", "SignificanceLevel", "--arcs", arcs, "--workdir", arcs});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "sna: working directory '" + arcs + "' is not a directory\n");
}

}  // namespace
