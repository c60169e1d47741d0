// The host's cost per output row: runOperator's row loop (with the stop
// watch, the stop test and the progress every 4096 calls, as `sna run` sets
// them up), the run summary and the CSV writer into a file, driven by an
// operator whose row callback only counts: a row of the SignificanceLevel
// shape (key, key, double, double), four rows per node. What it measures is
// the host's part of a row, which every operator's write phase pays on top
// of its own fillRow.
//
// Printed: the write loop's wall seconds and ns per row (best of R), the
// CPU seconds of the run's thread per row (the row loop alone: waits for
// the writer's block thread cost it no CPU), and the CPU seconds of the
// whole process per row (the writer's block thread
// and its formatting team included, so a team that spins while it waits
// shows here).
//
// Verify: the file is byte for byte the text a plain loop formats for the
// same rows (compared by digest), and the summary counted every node.
//
// usage: bench_row_path [--rows N] [--runs R] [--no-verify]

#include "app/hosting/HostRun.h"
#include "app/hosting/RunProgress.h"
#include "app/hosting/RunSummary.h"
#include "app/table/CsvWriter.h"
#include "bench/Harness.h"
#include "host/MetaInfo.h"
#include "host/OneRow.h"

#include <QTemporaryDir>

#include <charconv>
#include <cstdio>
#include <string>

#include <time.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Emits `rows` rows after a first call that only declares the columns.
class CountingOperator : public ActionItem {
public:
    CountingOperator(GlobalParameters* parameters, uint64_t rows)
        : ActionItem(XMLNode::emptyNode(), parameters), rows_(rows)
    {
    }
    const char* typeName() override { return "RowPath"; }
    ActionItem* createFromXML(XMLNode, GlobalParameters*, int) override { return nullptr; }
    void installRowCallback() override { rowCallback = &CountingOperator::callback; }

    // The row i of the run, as the callback fills it.
    static void rowOf(uint64_t i, uint32_t* a, uint32_t* b, double* w, double* level)
    {
        *a = uint32_t(i / 4);
        *b = uint32_t(i * 2654435761u);
        *w = double(i % 1000) + 0.5;
        *level = 1.0 / double(i + 1);
    }

private:
    static bool callback(ActionItem* item) { return static_cast<CountingOperator*>(item)->next(); }
    bool next()
    {
        if (first_) {
            first_ = false;
            OneRow* row = getOutputRowForOutputPin(0);
            row->setNumberOfColumns(4);
            const char* names[] = {"A", "B", "Weight", "significanceLevel"};
            const int codes[] = {MetaInfo::Key, MetaInfo::Key, MetaInfo::Double, MetaInfo::Double};
            for (int i = 0; i < 4; ++i) {
                row->setColName(i, names[i]);
                row->setMetaType(i, MetaInfo(codes[i], -1));
            }
            void** values = row->getAllColForWrite();
            values[0] = &a_;
            values[1] = &b_;
            values[2] = &w_;
            values[3] = &level_;
            return rows_ == 0;
        }
        rowOf(done_, &a_, &b_, &w_, &level_);
        setRowReadyForOutput(0);
        return ++done_ == rows_;
    }

    const uint64_t rows_;
    uint64_t done_ = 0;
    bool first_ = true;
    uint32_t a_ = 0, b_ = 0;
    double w_ = 0, level_ = 0;
};

// CPU seconds of the calling thread: the run's own cost per row, without
// the time it waits for the writer's block thread.
double threadCpuSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

double cpuSeconds()
{
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           1e-6 * double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

struct PathRun {
    bool ok = false;
    double writeSeconds = 0;
    double cpu = 0;
    double threadCpu = 0;
};

// One run as `sna run` drives it, the rows into path.
PathRun runPath(uint64_t rows, const std::string& path)
{
    PathRun result;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return result;
    GlobalParameters parameters;
    CountingOperator item(&parameters, rows);
    CsvWriter writer(fd);
    RunSummary summary(nullptr, nullptr, &writer);
    item.setOutputSink(&summary);
    bench::Clock::time_point firstCall;
    HostRunHooks hooks;
    hooks.afterFirstCall = [&] {
        summary.firstCallDone();
        writer.writeHeader(*item.getOutputRowForOutputPin(0));
        firstCall = bench::Clock::now();
    };
    hooks.stopRequested = [&] { return writer.failed(); };
    hooks.stopAtLivenessPoint = [] { std::_Exit(1); };
    const double cpuBefore = cpuSeconds();
    const double threadBefore = threadCpuSeconds();
    const RunOutcome outcome = runOperator(&item, &parameters, true, hooks);
    result.threadCpu = threadCpuSeconds() - threadBefore;
    const bool flushed = writer.flush();
    result.writeSeconds = bench::secondsBetween(firstCall, bench::Clock::now());
    result.cpu = cpuSeconds() - cpuBefore;
    result.ok = outcome == RunOutcome::Finished && flushed && ::close(fd) == 0 &&
                summary.line(outcome).contains(QStringLiteral(", %1 nodes;").arg((rows + 3) / 4));
    return result;
}

// The digest of the text a plain loop formats for the run's rows.
uint64_t expectedDigest(uint64_t rows)
{
    uint64_t h = 14695981039346656037ull;
    const auto add = [&h](const char* p, const char* end) {
        for (; p < end; ++p)
            h = (h ^ static_cast<unsigned char>(*p)) * 1099511628211ull;
    };
    const char header[] = "A,B,Weight,significanceLevel\n";
    add(header, header + sizeof header - 1);
    char line[128];
    for (uint64_t i = 0; i < rows; ++i) {
        uint32_t a, b;
        double w, level;
        CountingOperator::rowOf(i, &a, &b, &w, &level);
        char* p = std::to_chars(line, line + 16, a).ptr;
        *p++ = ',';
        p = std::to_chars(p, p + 16, b).ptr;
        *p++ = ',';
        p = CsvWriter::formatDouble(p, w);
        *p++ = ',';
        p = CsvWriter::formatDouble(p, level);
        *p++ = '\n';
        add(line, p);
    }
    return h;
}

}  // namespace

int main(int argc, char** argv)
{
    CLI::App app("The host's cost per output row (run loop, summary, CSV writer)");
    uint64_t rows = 20'000'000;
    int runs = 3;
    bench::CommonOptions common;
    app.add_option("--rows", rows, "rows the operator emits");
    app.add_option("--runs", runs, "timed runs (best taken)");
    bench::addCommonOptions(app, common);
    CLI11_PARSE(app, argc, argv);

    const bench::QuietLog log;
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("rows.csv")).toStdString();
    std::printf("row path: %llu rows of (key, key, double, double), writer team %d\n",
                static_cast<unsigned long long>(rows), CsvWriter::defaultThreads());
    PathRun best;
    double bestThread = 0;
    bool ok = true;
    for (int r = 0; r < std::max(1, runs); ++r) {
        const PathRun run = runPath(rows, path);
        ok = ok && run.ok;
        if (r == 0 || run.writeSeconds < best.writeSeconds)
            best = run;
        bestThread = r == 0 ? run.threadCpu : std::min(bestThread, run.threadCpu);
    }
    if (!ok) {
        std::printf("run failed\n");
        return 1;
    }
    const double n = double(std::max<uint64_t>(rows, 1));
    bench::printSeconds(2, 28, "write loop (best)", best.writeSeconds, "%.1f ns per row",
                        1e9 * best.writeSeconds / n);
    bench::printSeconds(2, 28, "CPU of the run's thread (best)", bestThread, "%.1f ns per row",
                        1e9 * bestThread / n);
    bench::printSeconds(2, 28, "CPU of the process (that run)", best.cpu, "%.1f ns per row", 1e9 * best.cpu / n);

    bench::Verifier verifier(common);
    if (verifier.enabled())
        verifier.check("file text", bench::fileDigest(path) == expectedDigest(rows));
    return verifier.finish();
}
