#pragma once
// ProgressBar: one line on a terminal's stderr showing how far a run is.
//
// A ticker thread redraws the line ten times a second from the run's
// progress (RunProgress: the phase, its fraction, rows or arcs, their rate,
// the time left) and the operator's liveness counter, which the operator
// sets to 10 while it works and the bar sets back to 0 when it turns its
// spinner. The line is fitted to the terminal's width, read again after
// SIGWINCH, and leaves the last three columns free, so the terminal never
// wraps it (nor the "^C" it echoes after it). Log lines are written through the bar (print), which clears the line
// first so that text and bar never mix; stop clears it for good, and so do
// exit() and a stop signal (noticeStop).

#include "app/hosting/RunProgress.h"

#include <QByteArray>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

class ProgressBar {
public:
    // progress and liveness (the operator's counter) outlive the bar.
    ProgressBar(RunProgress* progress, int* liveness);
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    // Writes a line of text to stderr under the bar.
    void print(const QByteArray& line);
    // Stops the ticker and clears the line.
    void stop();

    // The bar's text for a snapshot, at most width - 3 columns (ASCII):
    // spinner, phase, bar, percentage, count, elapsed time, time left and
    // rate, the least useful left out first when the width is short.
    static std::string line(const RunProgress::Snapshot& s, int width, int spinner);

    // The run that a stop notice describes (null: none); rowsOnTerminal:
    // its output rows go to the same terminal (the notice then leaves the
    // line it lands on as it is, unless a bar is drawn).
    static void setRun(RunProgress* run, bool rowsOnTerminal = false);
    // What a stop signal shows on the terminal; called from the signal
    // handler, so it uses only write(2) and atomics. first: the run now
    // stops ("sna: stopping…", saying when a compute step finishes first);
    // otherwise the process ends at once. Either way the bar's line is
    // cleared and no longer drawn.
    static void noticeStop(bool first);

private:
    void run();
    void drawLocked();

    RunProgress* progress_;
    int* liveness_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    int spinner_ = 0;
    int width_ = 80;
    std::thread thread_;
};
