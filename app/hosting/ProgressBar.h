#pragma once
// ProgressBar: one line on a terminal's stderr showing how far a run is.
//
// A ticker thread redraws the line ten times a second from three figures:
// the operator's completion (set by the host loop from currentCompletion(),
// -1 while it is unknown), the input's own progress (bytes consumed while the
// arcs are loaded) and the operator's liveness counter, which the operator
// sets to 10 while it works and the bar sets back to 0 when it turns its
// spinner. Log lines are written through the bar (print), which clears the
// line first so that text and bar never mix.

#include <QByteArray>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class ProgressBar {
public:
    // inputProgress: fraction of the input consumed, -1 when unknown;
    // liveness: the operator's counter.
    ProgressBar(std::function<double()> inputProgress, int* liveness);
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    void setCompletion(float value) { completion_.store(value, std::memory_order_relaxed); }
    // Writes a line of text to stderr under the bar.
    void print(const QByteArray& line);
    // Stops the ticker and clears the line.
    void stop();

private:
    void run();
    void drawLocked();

    std::function<double()> inputProgress_;
    int* liveness_;
    std::atomic<float> completion_{-1.0f};
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    bool drawn_ = false;
    int spinner_ = 0;
    std::thread thread_;
};
