// The benchmarks' shared harness: log sink, memory probe, results rows,
// common options, verify step, the text forms of a generated table, the
// operator run and child processes (see Harness.h).
#include "bench/Harness.h"

#include "app/table/CsvReader.h"
#include "app/table/CsvWriter.h"

#include <QDir>
#include <QFileInfo>

#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bench {

QuietLog::QuietLog() { MainUI::setDelegate(this); }

QuietLog::~QuietLog() { MainUI::setDelegate(nullptr); }

void QuietLog::addLog(int level, const QString& text)
{
    lines_.push_back({text.trimmed(), Clock::now()});
    if (level < 4)
        std::fprintf(stderr, "log: %s\n", text.toLocal8Bit().constData());
}

Clock::time_point QuietLog::timeOf(const char* text) const
{
    for (const auto& [line, when] : lines_)
        if (line == QLatin1String(text))
            return when;
    return Clock::time_point();
}

long statusKiB(const char* field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(field);
    while (std::getline(in, line))
        if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':')
            return std::atol(line.c_str() + n + 1);
    return -1;
}

void resetPeakRss()
{
    std::FILE* f = std::fopen("/proc/self/clear_refs", "w");
    if (f) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

void printSeconds(int indent, int width, const char* name, double seconds, const char* noteFormat, ...)
{
    std::printf("%*s%-*s %9.3f s", indent, "", width, name, seconds);
    if (noteFormat) {
        std::fputs("  (", stdout);
        va_list args;
        va_start(args, noteFormat);
        std::vprintf(noteFormat, args);
        va_end(args);
        std::fputs(")", stdout);
    }
    std::fputs("\n", stdout);
}

void addCommonOptions(CLI::App& app, CommonOptions& options)
{
    app.add_flag("--verify,!--no-verify", options.verify,
                 "check (default) or skip checking each timed result against the plain loops of reference/");
}

void Verifier::check(const char* what, bool same)
{
    if (same) {
        std::printf("verified: %s\n", what);
    } else {
        std::printf("MISMATCH: %s differ\n", what);
        failed_ = true;
    }
}

int Verifier::finish() const
{
    if (!enabled_)
        std::printf("verify step skipped (--no-verify)\n");
    return exitStatus();
}

uint64_t fileDigest(const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return 0;
    uint64_t h = 14695981039346656037ull;
    std::vector<unsigned char> buffer(1 << 20);
    size_t got;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), f)) > 0)
        for (size_t i = 0; i < got; ++i)
            h = (h ^ buffer[i]) * 1099511628211ull;
    std::fclose(f);
    return h;
}

namespace {

bool writeArcTable(const std::vector<reference::Arc>& arcs, const std::string& path, const char* header,
                   char separator)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    std::string buffer;
    buffer.reserve(1 << 22);
    buffer += header;
    char tmp[16];
    for (const reference::Arc& arc : arcs) {
        for (uint32_t v : {arc.a, arc.b, arc.weight}) {
            auto r = std::to_chars(tmp, tmp + sizeof tmp, v);
            buffer.append(tmp, r.ptr);
            buffer += separator;
        }
        buffer.back() = '\n';
        if (buffer.size() > (1u << 22) - 64) {
            std::fwrite(buffer.data(), 1, buffer.size(), f);
            buffer.clear();
        }
    }
    std::fwrite(buffer.data(), 1, buffer.size(), f);
    return std::fclose(f) == 0;
}

}  // namespace

int cannotWrite(const std::string& path)
{
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return 1;
}

bool writeArcCsv(const std::vector<reference::Arc>& arcs, const std::string& path)
{
    return writeArcTable(arcs, path, "A,B,Weight\n", ',');
}

bool writeArcList(const std::vector<reference::Arc>& arcs, const std::string& path)
{
    return writeArcTable(arcs, path, "", ' ');
}

RowSums sumRows(RowSource& source)
{
    RowSums sums;
    while (OneRow* row = source.nextRow()) {
        sums.keys += row->colAsKey(0, &sums.ok) + row->colAsKey(1, &sums.ok);
        sums.weights += row->colAsDouble(2, &sums.ok);
    }
    return sums;
}

OperatorRun driveOperator(ActionItem& item, const QString& arcsCsv, const QString& outCsv)
{
    OperatorRun run;
    QString error;
    std::unique_ptr<CsvReader> reader = CsvReader::open(arcsCsv, ',', &error);
    if (!reader)
        return run;
    const int fd = ::open(outCsv.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return run;
    CsvWriter writer(fd);
    item.setInputSource(0, reader.get());
    item.setOutputSink(&writer);
    item.init();
    item.installRowCallback();
    run.start = Clock::now();
    bool done = item.rowCallback(&item);
    run.computed = Clock::now();
    writer.writeHeader(*item.getOutputRowForOutputPin(0));
    while (!done)
        done = item.rowCallback(&item);
    run.ok = writer.flush() && !item.errorFlag;
    ::close(fd);
    run.written = Clock::now();
    return run;
}

ChildRun runChild(const std::vector<std::string>& args, const char* stdoutPath)
{
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (std::string& a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    ::sync();
    const Timer timer;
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
    r.wall = timer.seconds();
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.peakMB = double(usage.ru_maxrss) / 1024.0;
    return r;
}

std::string builtApp()
{
    if (const char* app = std::getenv("SNA_BENCH_APP"))
        return app;
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    self[n > 0 ? n : 0] = '\0';
    const QString buildDir = QFileInfo(QString::fromLocal8Bit(self)).absolutePath() + "/..";
    return QDir::cleanPath(buildDir + "/app/sna").toStdString();
}

std::string benchScript(const char* name)
{
    if (const char* script = std::getenv("SNA_BENCH_SCRIPT"))
        return script;
    // This file is compiled with its absolute path.
    return (QFileInfo(QStringLiteral(__FILE__)).absolutePath() + "/" + name).toStdString();
}

}  // namespace bench
