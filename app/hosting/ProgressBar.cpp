#include "app/hosting/ProgressBar.h"

#include "app/process/SignalFreeThread.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// Shared with the signal handlers and the exit hook.
std::atomic<bool> lineShown{false};  // the bar's line is on the terminal
std::atomic<bool> silenced{false};   // a stop or the exit: draw no more
std::atomic<bool> resized{false};    // SIGWINCH since the width was read
std::atomic<bool> barActive{false};  // between the bar's start and its stop
std::atomic<bool> lineIsOurs{false}; // no output rows on the terminal
std::atomic<RunProgress*> currentRun{nullptr};

constexpr char kClear[] = "\r\033[K";
constexpr int kFreeColumns = 3;

void writeText(const char* text, size_t size) { (void)!::write(2, text, size); }
template <size_t N>
void writeText(const char (&text)[N])
{
    writeText(text, N - 1);
}

void clearShownLine()
{
    if (lineShown.exchange(false))
        writeText(kClear);
}

void onResize(int) { resized.store(true); }

void atExit()
{
    silenced.store(true);
    clearShownLine();
}

int terminalWidth()
{
    winsize size{};
    if (::ioctl(2, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

// 999, 1.23k, 12.3k, 123k, 1.23M, ...: at most four characters and a suffix.
std::string compact(double v)
{
    static const char* const suffix[] = {"", "k", "M", "G", "T"};
    int k = 0;
    while (v >= 999.5 && k < 4) {
        v /= 1000;
        ++k;
    }
    char text[32];
    if (k == 0)
        std::snprintf(text, sizeof text, "%.0f", v);
    else
        std::snprintf(text, sizeof text, v < 9.995 ? "%.2f%s" : v < 99.95 ? "%.1f%s" : "%.0f%s", v, suffix[k]);
    return text;
}

// m:ss, or h:mm:ss from an hour.
std::string duration(double seconds)
{
    const long s = long(std::max(0.0, seconds) + 0.5);
    char text[32];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

std::string phaseText(const RunProgress::Snapshot& s)
{
    switch (s.phase) {
    case RunProgress::Phase::Loading:
        return "loading";
    case RunProgress::Phase::Building:
        return "building graph";
    case RunProgress::Phase::Communities:
        return "reading communities";
    case RunProgress::Phase::Computing:
        if (s.steps > 0)
            return "computing " + std::to_string(s.step) + "/" + std::to_string(s.steps);
        return s.step > 0 ? "computing step " + std::to_string(s.step) : "computing";
    case RunProgress::Phase::Writing:
        return "writing";
    }
    return {};
}

}  // namespace

ProgressBar::ProgressBar(RunProgress* progress, int* liveness) : progress_(progress), liveness_(liveness)
{
    static const bool hooked = std::atexit(atExit) == 0;
    (void)hooked;
    silenced.store(false);
    barActive.store(true);
    width_ = terminalWidth();
    // SA_RESTART: a read of the input goes on after a resize (an interrupted
    // read would end the table as a stop does).
    struct sigaction action {};
    action.sa_handler = onResize;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &action, nullptr);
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
        clearShownLine();
        barActive.store(false);
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    sigaction(SIGWINCH, &standard, nullptr);
}

void ProgressBar::print(const QByteArray& line)
{
    std::lock_guard<std::mutex> lock(mutex_);
    clearShownLine();
    writeText(line.constData(), size_t(line.size()));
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
    if (resized.exchange(false))
        width_ = terminalWidth();
    const std::string text = kClear + line(progress_->snapshot(RunProgress::Clock::now()), width_, spinner_);
    if (silenced.load())
        return;
    writeText(text.data(), text.size());
    lineShown.store(true);
}

std::string ProgressBar::line(const RunProgress::Snapshot& s, int width, int spinner)
{
    static const char spin[] = "|/-\\";
    // The last columns stay free: a character there would make the terminal
    // wrap, and so would the "^C" it echoes after the bar.
    const int room = std::max(width - kFreeColumns, 1);
    struct Part {
        std::string text;
        int order;     // place on the line
        bool shown = false;
    };
    std::vector<Part> parts;
    auto add = [&](std::string text, int order) { parts.push_back({std::move(text), order}); };
    // In the order they are given room.
    add(std::string(1, spin[spinner & 3]) + " " + phaseText(s), 0);
    if (s.fraction >= 0) {
        char percent[16];
        std::snprintf(percent, sizeof percent, "%.1f%%", 100.0 * std::clamp(s.fraction, 0.0, 1.0));
        add(percent, 2);
    }
    add(duration(s.elapsed), 5);
    if (s.count >= 0)
        add(compact(double(s.count)) + " " + s.unit, 3);
    if (s.eta >= 0)
        add("ETA " + duration(s.eta), 6);
    if (s.rate >= 0)
        add(compact(s.rate) + " " + s.unit + "/s", 4);

    int used = -2;  // two blanks between parts
    for (Part& p : parts) {
        if (&p != &parts[0] && used + 2 + int(p.text.size()) > room)
            continue;  // the phase is always shown, cut to the width at the end
        p.shown = true;
        used += 2 + int(p.text.size());
    }
    // The bar takes what is left, from 10 to 40 columns with its brackets.
    constexpr int kMinBar = 10, kMaxBar = 40;
    const int barWidth = std::min(kMaxBar, room - used - 2);
    if (s.fraction >= 0 && barWidth >= kMinBar) {
        const int inner = barWidth - 2;
        const int filled = int(std::clamp(s.fraction, 0.0, 1.0) * inner + 0.5);
        std::string bar(size_t(barWidth), ' ');
        bar.front() = '[';
        bar.back() = ']';
        std::fill_n(bar.begin() + 1, filled, '#');
        parts.push_back({std::move(bar), 1, true});
    }
    std::stable_sort(parts.begin(), parts.end(), [](const Part& a, const Part& b) { return a.order < b.order; });
    std::string text;
    for (const Part& p : parts) {
        if (!p.shown)
            continue;
        if (!text.empty())
            text += "  ";
        text += p.text;
    }
    if (int(text.size()) > room)  // a terminal narrower than the phase
        text.resize(size_t(room));
    return text;
}

void ProgressBar::setRun(RunProgress* run, bool rowsOnTerminal)
{
    lineIsOurs.store(!rowsOnTerminal);
    currentRun.store(run);
}

void ProgressBar::noticeStop(bool first)
{
    silenced.store(true);
    // The line holds the "^C" that the terminal echoed (after the bar, or
    // alone when no output rows share the terminal).
    if (lineShown.exchange(false) || barActive.load() || lineIsOurs.load())
        writeText(kClear);
    if (!first)
        return;
    const RunProgress* run = currentRun.load();
    if (run && run->inComputeStep())
        writeText("sna: stopping\xe2\x80\xa6 this step finishes first (Ctrl-C again quits at once)\n");
    else
        writeText("sna: stopping\xe2\x80\xa6 (Ctrl-C again quits at once)\n");
}
