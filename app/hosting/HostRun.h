#pragma once
// HostRun: drives one run of an operator the way the host does.
//
// init (true: the run failed at init), installRowCallback, then the row
// callback again and again until it returns true. Every
// setRowReadyForOutput(0) hands the output row to the sink the caller set on
// the operator. The loop also ends when the run state leaves 2 (a stop from
// a signal, or a failure) or when the caller's stop test says so (a failed
// output). After the loop the operator is closed (harmless when it closed
// itself).
//
// A stop while the operator computes: the operator looks at the run state
// only while it reads rows, so a host thread watches its liveness counter
// instead. Once the run state says stopped, the watch clears the counter (and
// the progress bar, which would clear it too); the next time the operator
// sets it (a progress line, a Leadership iteration, a row read back) while
// still inside its callback, the watch calls stopAtLivenessPoint, which ends
// the process. A callback that returns first ends the loop as usual: exactly
// one of the two ends the run. The watch costs a call no locked instruction
// (plain stores and loads on the run's thread; the watch pays a process-wide
// barrier when it claims), and the loop's other checks per call are plain
// loads, so a row costs the host a few nanoseconds besides the sink's work.
//
// Every spool file the host's row-file writer creates during the run is
// registered with ExitCleanup, so that exit() (the allocation stop), a stop
// signal or a fatal signal removes it even in a working directory of the
// user's; the operator's own removal of its spool makes the entry void.

#include <functional>

class ActionItem;
class GlobalParameters;
class ProgressBar;
class RunProgress;

enum class RunOutcome {
    Finished,  // the callback reported finished and nothing failed
    Failed,    // init failed, or the run state is 5 or the error flag set
    Stopped,   // the run state was set to something else (a signal)
    Aborted,   // the caller's stop test ended the loop
};

struct HostRunHooks {
    // After the first call, unless the run failed or stopped then.
    std::function<void()> afterFirstCall;
    // Asked after every call; true ends the loop.
    std::function<bool()> stopRequested;
    // Called on the watch's thread when a stopped run reaches a liveness
    // point inside the callback; must end the process (it never returns to
    // the operator). Without it there is no watch.
    std::function<void()> stopAtLivenessPoint;
    ProgressBar* bar = nullptr;
    // Told when the first call has returned, and every 4096 calls after,
    // of the operator's completion and the calls made since.
    RunProgress* progress = nullptr;
};

RunOutcome runOperator(ActionItem* item, GlobalParameters* parameters, bool full, const HostRunHooks& hooks);
