#pragma once
// What every benchmark program shares, so that each bench is a short file
// of what it measures: one timer, one quiet log, one peak-memory probe, the
// common command-line options (CLI11) and the verify step that checks each
// timed kernel's result against the plain loops of reference/.
//
// The verify step runs after the timing, never inside it; --no-verify skips
// it for sizes where the plain loops would take too long. A bench whose
// verify step finds a difference says so on stdout ("MISMATCH: ...") and
// ends with exit status 1.

#include "reference/RmatGenerator.h"

#include "host/MainUI.h"

#include <CLI/CLI.hpp>

#include <QString>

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

// Writes an R-MAT table as CSV with the header A,B,Weight; false when the
// file cannot be written.
bool writeArcCsv(const std::vector<reference::Arc>& arcs, const std::string& path);

}  // namespace bench
