#pragma once
// What every benchmark program shares, so that each bench is a short file
// of what it measures: one timer and best-of-R timing, one quiet log, one
// peak-memory probe, the rows of a results table, the common command-line
// options (CLI11), the verify step that checks each timed kernel's result
// against the plain loops of reference/, a stand-in operator item, one
// operator run from a CSV file to a CSV file, and child processes (the
// built sna application, the yardstick scripts) timed from outside.
//
// The verify step runs after the timing, never inside it; --no-verify skips
// it for sizes where the plain loops would take too long. A bench whose
// verify step finds a difference says so on stdout ("MISMATCH: ...") and
// ends with exit status 1.

#include "reference/RmatGenerator.h"

#include "host/ActionItem.h"
#include "host/GlobalParameters.h"
#include "host/MainUI.h"

#include <CLI/CLI.hpp>

#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

// Seconds from one time point to another.
inline double secondsBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

// Wall-clock seconds on the steady clock since construction or restart().
class Timer {
public:
    Timer() : start_(Clock::now()) {}
    void restart() { start_ = Clock::now(); }
    double seconds() const { return secondsBetween(start_, Clock::now()); }
    Clock::time_point start() const { return start_; }

private:
    Clock::time_point start_;
};

// The wall-clock seconds of one call of run().
template <class Run>
double secondsOf(Run&& run)
{
    const Timer timer;
    run();
    return timer.seconds();
}

// The best (smallest) wall-clock seconds of `runs` calls of run(), at
// least one call.
template <class Run>
double bestOf(int runs, Run&& run)
{
    double best = 1e300;
    for (int r = 0; r < std::max(1, runs); ++r)
        best = std::min(best, secondsOf(run));
    return best;
}

// One row of a results table: `indent` blanks, the name left-aligned in
// `width` columns, the seconds ("%9.3f s") and, when a note format is
// given, the note in parentheses after two blanks.
void printSeconds(int indent, int width, const char* name, double seconds, const char* noteFormat = nullptr,
                  ...) __attribute__((format(printf, 5, 6)));

// The host log while a bench runs: installed as the host's log sink for its
// lifetime, it keeps every line's text and arrival time (so that a bench can
// time the phases between progress lines), prints nothing but errors and
// warnings (levels below 4, to stderr, prefixed "log: ") and counts lines.
class QuietLog : public MainUIDelegate {
public:
    QuietLog();
    ~QuietLog() override;
    QuietLog(const QuietLog&) = delete;
    QuietLog& operator=(const QuietLog&) = delete;

    void addLog(int level, const QString& text) override;
    // When the first line with this text (surrounding blanks ignored) came;
    // the clock's epoch if none did.
    Clock::time_point timeOf(const char* text) const;
    size_t lineCount() const { return lines_.size(); }
    void clear() { lines_.clear(); }

private:
    std::vector<std::pair<QString, Clock::time_point>> lines_;
};

// A field of /proc/self/status in KiB ("VmHWM" the peak resident size so
// far, "VmRSS" the current one); -1 when the field is missing.
long statusKiB(const char* field);
inline long peakRssKiB() { return statusKiB("VmHWM"); }
inline double peakRssMiB() { return double(peakRssKiB()) / 1024.0; }
// Lowers the peak resident size (VmHWM) to the current resident size, so
// that the next peakRssKiB() is the peak of what follows.
void resetPeakRss();

// The options every bench takes; add them before parsing.
struct CommonOptions {
    bool verify = true;
};
void addCommonOptions(CLI::App& app, CommonOptions& options);

// The verify step: each check prints "verified: WHAT" or "MISMATCH: WHAT
// differ"; exitStatus() is 1 once a check failed, 0 otherwise.
class Verifier {
public:
    explicit Verifier(const CommonOptions& options) : enabled_(options.verify) {}
    bool enabled() const { return enabled_; }
    void check(const char* what, bool same);
    // Prints that the step was skipped, when it was; returns exitStatus().
    int finish() const;
    int exitStatus() const { return failed_ ? 1 : 0; }

private:
    bool enabled_;
    bool failed_ = false;
};

// A 64-bit digest (FNV-1a) of a file's bytes, to tell whether two runs wrote
// the same output without keeping both; 0 when the file cannot be read.
// Reads the file once, about 1 GB/s.
uint64_t fileDigest(const std::string& path);

// Prints "cannot write PATH" on stderr; returns 1, a bench's exit status
// for it.
int cannotWrite(const std::string& path);

// Writes an R-MAT table as CSV with the header A,B,Weight; false when the
// file cannot be written.
bool writeArcCsv(const std::vector<reference::Arc>& arcs, const std::string& path);
// The same rows space-separated, without a header (the edge-list form the
// yardstick libraries read).
bool writeArcList(const std::vector<reference::Arc>& arcs, const std::string& path);

// The sums of the keys (A and B) and of the weights of every row of a
// source with the columns A, B and Weight, each cell converted as the
// loader converts it; ok is false once a conversion said so. One pass over
// the source: the floor under anything that reads a table.
struct RowSums {
    uint64_t keys = 0;
    double weights = 0;
    bool ok = true;
};
RowSums sumRows(RowSource& source);

// An operator item that does nothing itself, for kernels that take an
// ActionItem for its pins and host parameters (such as the arc loader).
class BenchItem : public ActionItem {
public:
    explicit BenchItem(const char* type) : ActionItem(XMLNode::emptyNode(), nullptr), type_(type) {}
    const char* typeName() override { return type_; }
    ActionItem* createFromXML(XMLNode, GlobalParameters*, int) override { return nullptr; }

private:
    const char* type_;
};

// One operator run as the host drives it, from an arc table file on pin 0
// to a CSV file: init, the first row callback (which loads and computes),
// the header, the callbacks that deliver the rows, the writer's flush.
struct OperatorRun {
    bool ok = false;  // both files opened, flushed, and no error flag
    Clock::time_point start, computed, written;
    double computeSeconds() const { return secondsBetween(start, computed); }
    double outputSeconds() const { return secondsBetween(computed, written); }
};
OperatorRun driveOperator(ActionItem& item, const QString& arcsCsv, const QString& outCsv);

// The same for a fresh operator of type Operator on fresh host parameters
// with the work folder workDir; configure(item) sets its parameters first.
template <class Operator, class Configure>
OperatorRun runOperator(const QString& arcsCsv, const QString& outCsv, const QString& workDir,
                        Configure&& configure)
{
    GlobalParameters parameters(workDir);
    Operator item(XMLNode::emptyNode(), &parameters);
    configure(item);
    return driveOperator(item, arcsCsv, outCsv);
}
template <class Operator>
OperatorRun runOperator(const QString& arcsCsv, const QString& outCsv, const QString& workDir)
{
    return runOperator<Operator>(arcsCsv, outCsv, workDir, [](Operator&) {});
}

// A child process timed from outside: its exit status (128 + signal when
// killed), wall-clock seconds and peak resident size (wait4).
struct ChildRun {
    int status = -1;
    double wall = 0;
    double peakMB = 0;
};
// Runs args[0] (looked up on PATH) with its arguments, standard output into
// stdoutPath when given. Dirty file pages are flushed first (sync), so that
// the write-back of what a bench wrote before does not run during the child.
ChildRun runChild(const std::vector<std::string>& args, const char* stdoutPath = nullptr);

// The built sna application: SNA_BENCH_APP, or app/sna of the build tree
// this program belongs to.
std::string builtApp();
// A script of bench/ in the source tree: SNA_BENCH_SCRIPT, or the file of
// that name beside the harness's source.
std::string benchScript(const char* name);

}  // namespace bench
