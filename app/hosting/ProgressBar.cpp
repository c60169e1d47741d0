#include "app/hosting/ProgressBar.h"

#include "app/process/SignalFreeThread.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include <unistd.h>

ProgressBar::ProgressBar(std::function<double()> inputProgress, int* liveness)
    : inputProgress_(std::move(inputProgress)), liveness_(liveness)
{
    thread_ = startSignalFreeThread([this] { run(); });
}

ProgressBar::~ProgressBar() { stop(); }

void ProgressBar::stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_)
            return;
        stopping_ = true;
        if (drawn_) {
            static const char clear[] = "\r\033[K";
            (void)!::write(2, clear, sizeof clear - 1);
            drawn_ = false;
        }
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void ProgressBar::print(const QByteArray& line)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (drawn_) {
        static const char clear[] = "\r\033[K";
        (void)!::write(2, clear, sizeof clear - 1);
        drawn_ = false;
    }
    (void)!::write(2, line.constData(), size_t(line.size()));
}

void ProgressBar::run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        wake_.wait_for(lock, std::chrono::milliseconds(100));
        if (!stopping_)
            drawLocked();
    }
}

void ProgressBar::drawLocked()
{
    // The operator writes its liveness counter from the run's thread; the
    // host side only looks at it and resets it.
    std::atomic_ref<int> live(*liveness_);
    if (live.load(std::memory_order_relaxed) != 0) {
        live.store(0, std::memory_order_relaxed);
        ++spinner_;
    }
    double fraction = completion_.load(std::memory_order_relaxed);
    const char* phase = "writing";
    if (fraction < 0) {
        const double input = inputProgress_ ? inputProgress_() : -1.0;
        // Reading the input is the first half of the run.
        fraction = input >= 0 ? 0.5 * input : -1.0;
        phase = input >= 1.0 ? "computing" : "loading";
    }
    static const char spin[] = "|/-\\";
    char line[160];
    constexpr int width = 40;
    int n = 0;
    if (fraction >= 0) {
        fraction = std::clamp(fraction, 0.0, 1.0);
        const int filled = int(fraction * width + 0.5);
        n = std::snprintf(line, sizeof line, "\r\033[K[%.*s%.*s] %5.1f%% %c %s", filled,
                          "########################################", width - filled,
                          "                                        ", 100.0 * fraction,
                          spin[spinner_ & 3], phase);
    } else {
        n = std::snprintf(line, sizeof line, "\r\033[K%c %s", spin[spinner_ & 3], phase);
    }
    if (n > 0) {
        (void)!::write(2, line, size_t(std::min<int>(n, int(sizeof line) - 1)));
        drawn_ = true;
    }
}
