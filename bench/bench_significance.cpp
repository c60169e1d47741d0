// SignificanceLevel end to end: CSV arc table in, CSV level table out, on an
// R-MAT graph (default scale 20, edge factor 16: about 16 million arcs after
// removing loops and repeats), with pandas + numpy as the yardstick.
//
// 1. The CSV reader alone: the table parsed and every cell converted as the
//    loader converts it (MB/s).
// 2. The operator in this process, phase by phase (read and spool, graph
//    build, levels, rows written as CSV through the writer; MB/s of both).
// 3. The built `sna run SignificanceLevel` as a user runs it: wall time and
//    peak RSS (wait4), against the memory goal 1.5 x (24 + 16) B per arc.
// 4. bench/yardstick_significance.py (pandas read_csv, per-node sums, the
//    power, to_csv): wall time and peak RSS; installs python3-pandas with
//    apt-get when it is missing.
//
// usage: bench_significance [scale] [edgeFactor] [--no-pandas]
// The sna binary and the script are found beside this program's build and
// source trees (SNA_BENCH_APP, SNA_BENCH_SCRIPT override).

#include "app/CsvReader.h"
#include "app/CsvWriter.h"
#include "bench/RmatGenerator.h"
#include "host/ActionItem.h"
#include "host/GlobalParameters.h"
#include "host/MainUI.h"
#include "operators/ActionSignificanceLevel.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

double fileMB(const QString& path) { return double(QFileInfo(path).size()) / 1e6; }

// Remembers when each progress line came.
class TimedLog : public MainUIDelegate {
public:
    void addLog(int level, const QString& text) override
    {
        times.push_back({text.trimmed(), Clock::now()});
        if (level == 1)
            std::fprintf(stderr, "%s\n", text.toUtf8().constData());
    }
    Clock::time_point at(const char* text) const
    {
        for (const auto& [t, when] : times)
            if (t == QLatin1String(text))
                return when;
        return Clock::time_point();
    }
    std::vector<std::pair<QString, Clock::time_point>> times;
};

struct ChildRun {
    int status = -1;
    double wall = 0;
    double peakMB = 0;
};

ChildRun runChild(const std::vector<std::string>& args, const char* stdoutPath)
{
    std::vector<char*> argv;
    std::vector<std::string> copy = args;
    for (std::string& a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // The text written by the steps before (a gigabyte of levels) is flushed
    // first, so that its write-back does not run during this one.
    ::sync();
    const auto t0 = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        if (stdoutPath) {
            const int fd = ::open(stdoutPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(fd, 1);
        }
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    ChildRun r;
    r.wall = seconds(t0, Clock::now());
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.peakMB = double(usage.ru_maxrss) / 1024.0;
    return r;
}

}  // namespace

int main(int argc, char** argv)
{
    int scale = 20, edgeFactor = 16;
    bool pandas = true;
    std::vector<int> numbers;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-pandas") == 0)
            pandas = false;
        else
            numbers.push_back(std::atoi(argv[i]));
    }
    if (numbers.size() > 0)
        scale = numbers[0];
    if (numbers.size() > 1)
        edgeFactor = numbers[1];

    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    self[n > 0 ? n : 0] = '\0';
    const QString buildDir = QFileInfo(QString::fromLocal8Bit(self)).absolutePath() + "/..";
    const char* appEnv = std::getenv("SNA_BENCH_APP");
    const char* scriptEnv = std::getenv("SNA_BENCH_SCRIPT");
    const std::string app = appEnv ? appEnv : QDir::cleanPath(buildDir + "/app/sna").toStdString();
    // The script lies beside this source file (built with its absolute path).
    const std::string script =
        scriptEnv ? scriptEnv
                  : (QFileInfo(QStringLiteral(__FILE__)).absolutePath() + "/yardstick_significance.py").toStdString();

    QTemporaryDir dir;
    const QString arcsPath = dir.filePath("arcs.csv");
    auto t0 = Clock::now();
    std::vector<bench::Arc> arcs = bench::generateRmat(1, scale, edgeFactor);
    bench::writeCsv(arcs, arcsPath.toStdString());
    const double m = double(arcs.size());
    std::printf("R-MAT scale %d edge factor %d: %zu arcs, %.1f MB of CSV (made in %.1f s)\n", scale, edgeFactor,
                arcs.size(), fileMB(arcsPath), seconds(t0, Clock::now()));
    std::vector<bench::Arc>().swap(arcs);

    // 1. The reader alone.
    {
        QString error;
        auto reader = CsvReader::open(arcsPath, ',', &error);
        t0 = Clock::now();
        uint64_t sum = 0;
        double wsum = 0;
        bool ok = true;
        while (OneRow* row = reader->nextRow()) {
            sum += row->colAsKey(0, &ok) + row->colAsKey(1, &ok);
            wsum += row->colAsDouble(2, &ok);
        }
        const double t = seconds(t0, Clock::now());
        std::printf("CSV reader: %.2f s, %.0f MB/s (checksum %llu %.0f)\n", t, fileMB(arcsPath) / t,
                    (unsigned long long)sum, wsum);
    }

    // 2. The operator in this process, phase by phase.
    {
        TimedLog log;
        MainUI::setDelegate(&log);
        QTemporaryDir work;
        GlobalParameters parameters(work.path());
        QString error;
        auto reader = CsvReader::open(arcsPath, ',', &error);
        const QString outPath = dir.filePath("levels.csv");
        const int fd = ::open(outPath.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        CsvWriter writer(fd);
        ActionSignificanceLevel item(XMLNode::emptyNode(), &parameters);
        item.setInputSource(0, reader.get());
        item.setOutputSink(&writer);
        item.init();
        item.installRowCallback();
        const auto start = Clock::now();
        item.rowCallback(&item);
        const auto computed = Clock::now();
        writer.writeHeader(*item.getOutputRowForOutputPin(0));
        while (!item.rowCallback(&item)) {
        }
        writer.flush();
        ::close(fd);
        const auto written = Clock::now();
        MainUI::setDelegate(nullptr);
        const double read = seconds(start, log.at("Loading graph..."));
        std::printf("in process: read+spool %.2f s (%.0f MB/s), graph build %.2f s, levels %.2f s, "
                    "write %.2f s (%.0f MB/s, %.1f MB), total %.2f s\n",
                    read, fileMB(arcsPath) / read, seconds(log.at("Loading graph..."), log.at("Graph is loaded...")),
                    seconds(log.at("Computing Significance Levels..."), computed), seconds(computed, written),
                    fileMB(outPath) / seconds(computed, written), fileMB(outPath), seconds(start, written));
        QFile::remove(outPath);
    }

    // 3. The sna binary end to end.
    const QString snaOut = dir.filePath("sna_levels.csv");
    const ChildRun sna = runChild({app, "run", "SignificanceLevel", "--arcs", arcsPath.toStdString(), "--out",
                                   snaOut.toStdString(), "--quiet"},
                                  nullptr);
    const double goalMB = 1.5 * 40.0 * m / 1e6;
    std::printf("sna run: exit %d, %.2f s end to end, peak RSS %.0f MB (goal <= %.0f MB: %.1f B/arc)\n",
                sna.status, sna.wall, sna.peakMB, goalMB, sna.peakMB * 1e6 / m);

    // 4. pandas.
    if (pandas) {
        // Debian's interpreter, which python3-pandas serves (a python3 earlier
        // on PATH, such as a pyenv one, would not see it).
        const std::string python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
        if (std::system((python + " -c 'import pandas, numpy' 2>/dev/null").c_str()) != 0)
            std::system("(apt-get install -y -qq python3-pandas || (apt-get update -qq && "
                        "apt-get install -y -qq python3-pandas)) >/dev/null 2>&1");
        const QString pdOut = dir.filePath("pandas_levels.csv");
        const ChildRun pd = runChild({python, script, arcsPath.toStdString(), pdOut.toStdString()}, nullptr);
        std::printf("pandas yardstick: exit %d, %.2f s end to end, peak RSS %.0f MB\n", pd.status, pd.wall, pd.peakMB);
        std::printf("ratio: sna is %.1fx faster than pandas, with %.2fx its memory\n", pd.wall / sna.wall,
                    sna.peakMB / pd.peakMB);
    }
    return 0;
}
