#pragma once
// RunProgress: how far a run is, from what the host sees of it.
//
// The host sees the rows it hands to the input pins (each pin's source is
// wrapped in a WatchedSource that counts them and notes their end), the
// input's own progress (bytes consumed over the file size, the compressed
// offset for gzip, unknown for a pipe), the operator's log lines and its
// completion figure once it writes rows. From these it tells the phase:
//
//   loading      rows of pin 0 are read (arcs)
//   building     pin 0 has ended; the graph is numbered and filled
//   communities  rows of pin 1 are read (Leadership)
//   computing    from the first "Computing ..." line: the operator's steps,
//                one such line each (NodeAnalysis 3, SignificanceLevel 1,
//                Leadership one per requested variant, whose end it logs as
//                "  ..finished computation ...")
//   writing      the first call has returned: output rows, with the
//                completion figure as their fraction
//
// The counters are atomics written by the run's thread and read by the
// progress bar's ticker; snapshot() is called by one reader thread only.

#include "host/RowSource.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>

class ActionItem;
class OneRow;

// A row source that counts the rows it passes on and notes when it ended.
// Every call goes to the wrapped source unchanged.
class WatchedSource : public RowSource {
public:
    explicit WatchedSource(RowSource* source) : source_(source) {}

    OneRow* nextRow() override;
    bool failed() const override { return source_->failed(); }
    QString errorMessage() const override { return source_->errorMessage(); }
    double progress() const override { return source_->progress(); }
    const OneRow* layout() const override { return source_->layout(); }

    int64_t rows() const { return rows_.load(std::memory_order_relaxed); }
    bool started() const { return started_.load(std::memory_order_relaxed); }
    bool ended() const { return ended_.load(std::memory_order_relaxed); }

private:
    RowSource* source_;
    std::atomic<int64_t> rows_{0};
    std::atomic<bool> started_{false};
    std::atomic<bool> ended_{false};
};

class RunProgress {
public:
    using Clock = std::chrono::steady_clock;
    enum class Phase { Loading, Building, Communities, Computing, Writing };

    struct Snapshot {
        Phase phase = Phase::Loading;
        double fraction = -1;  // of the phase, -1 when unknown
        int64_t count = -1;    // rows or arcs of the phase, -1 when none
        const char* unit = "";
        double rate = -1;      // count per second, -1 when not yet known
        double elapsed = 0;    // seconds since the run started
        double eta = -1;       // seconds left in the phase, -1 when unknown
        int step = 0;          // computing: the step under way, from 1
        int steps = 0;         // computing: how many, 0 when unknown
    };

    // arcs: pin 0's source (never null); communities: pin 1's, or null.
    // item is the operator (its type and output columns tell its count of
    // steps); null in tests, which give operatorType.
    RunProgress(RowSource* arcs, RowSource* communities, ActionItem* item, Clock::time_point start,
                const QString& operatorType = QString());
    RunProgress(const RunProgress&) = delete;
    RunProgress& operator=(const RunProgress&) = delete;

    // The sources to give the pins in place of the originals.
    WatchedSource* arcs() { return &arcs_; }
    WatchedSource* communities() { return communities_ ? &*communities_ : nullptr; }

    // A log line of the operator, on the run's thread (where the
    // operator's output columns may be read).
    void onLog(int level, const QString& text);
    // The first call has returned; completion is the operator's figure
    // (-1 unknown, from 0.5 to 1 while rows are written), rows the rows
    // written so far.
    void onWriting(double completion, int64_t rows);

    // True while the operator computes a step that it cannot leave before
    // the step's end (any computing step: the host ends it at its next
    // liveness point). Safe in a signal handler.
    bool inComputeStep() const { return computing_.load(std::memory_order_relaxed); }

    Snapshot snapshot(Clock::time_point now);

    // The count of compute steps that a run of the operator logs, 0 when it
    // cannot tell. Leadership: one per "Leadership_(k)" output column.
    static int computeSteps(const QString& operatorType, const OneRow* layout);

private:
    Phase phaseNow() const;

    WatchedSource arcs_;
    std::optional<WatchedSource> communities_;
    ActionItem* item_;
    QString type_;
    Clock::time_point start_;

    std::atomic<int> stepsStarted_{0};
    std::atomic<int> stepsDone_{0};
    std::atomic<int> steps_{-1};  // -1: not yet asked
    std::atomic<bool> computing_{false};
    std::atomic<bool> writing_{false};
    std::atomic<double> completion_{-1};
    std::atomic<int64_t> written_{0};

    // The reader's: where the phase seen last began.
    Phase seen_ = Phase::Loading;
    Clock::time_point phaseStart_;
    int64_t phaseBase_ = 0;
    double fractionBase_ = 0;
};
