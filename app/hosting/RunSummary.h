#pragma once
// RunSummary: the one line that sna logs (level 4) at the end of a run:
//
//   sna: run summary: 1200 rows read, 1180 arcs accepted, 20 rows dropped
//   (weight 0: 18, weight NaN: 2), 310 nodes, 2 components; time read 0.410 s,
//   load 0.120 s, compute 0.980 s, write 0.050 s; peak memory 61.3 MiB
//
// What it counts and how the host knows it:
// - rows read: the rows fed to pin 0 (and "community rows read" for pin 1);
// - rows dropped: the rows the arc loader drops without a message, by their
//   weight cell as the feed sorted them (weight 0, weight NaN), plus the rows
//   that a merge of repeated rows folded into others and the self-loops it
//   left out, when the run merges (setMerged);
// - arcs accepted: rows read less rows dropped, once the loader has read
//   the whole table ("Loading graph..." logged: every row was valid);
// - nodes: the runs of equal identifiers in output column 0 (every operator
//   emits its rows grouped by node), once the run finished;
// - components: from the operator's "Number of disconnected components=%1,
//   ..." line, when it computed them;
// - time per phase: read = the time the pins were being read; load = from
//   "Loading graph..." to "Graph is loaded..."; compute = from there to the
//   end of the first call, less the time pin 1 was read; write = the later
//   calls that emit the rows, and the flush of the output;
// - peak memory: the peak resident size of the process (getrusage).
// A failed or stopped run says so and gives what it reached.
//
// The summary sits between the operator and the output sink (it counts the
// rows it passes on); the run's log follower shows it every log line.

#include "app/hosting/HostRun.h"
#include "host/RowSource.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>

class PinFeed;

class RunSummary : public RowSink {
public:
    using Clock = std::chrono::steady_clock;

    // The feeds of pins 0 and 1 (either may be null) and the sink the rows
    // go on to; none owned.
    RunSummary(const PinFeed* arcs, const PinFeed* communities, RowSink* output);

    void rowReady(const OneRow& row) override;
    // Every log line of the run.
    void observe(int level, const QString& text);
    // The first call of the row callback returned (the computation is done).
    void firstCallDone() { firstCall_ = Clock::now(); }
    // The rows that merging folded into other rows, and the self-loops it
    // dropped.
    void setMerged(int64_t merged, int64_t selfLoops)
    {
        merged_ = merged;
        selfLoops_ = selfLoops;
    }

    // The summary line at the end of the run (the output flushed).
    QString line(RunOutcome outcome) const;
    // The line before it when --ids auto read digits with leading zeros as
    // their number (example: the first such cell).
    static QString leadingZeroNote(const std::string& example);

private:
    RowSink* output_;
    const PinFeed* arcs_;
    const PinFeed* communities_;
    std::optional<Clock::time_point> loading_, loaded_, firstCall_;
    std::optional<int64_t> merged_, selfLoops_, components_;
    int64_t nodes_ = 0;
    bool anyRow_ = false;
    uint32_t lastNode_ = 0;
};
