// The host's run loop and its stop watch: a stopped run ends exactly once,
// either by the watch at a liveness point inside the row callback (the
// process ends there, the callback is never called again) or by the loop
// when the callback returned first (runOperator says Stopped and the watch
// never ends the process). Each trial runs in a child process, since the
// watch's end ends the process.

#include "app/hosting/HostRun.h"
#include "host/ActionItem.h"
#include "host/GlobalParameters.h"
#include "host/OneRow.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

void liveFor(ActionItem& item, int micros);

// Each call spends `callMicros` at a liveness point, setting the counter as
// a long computation does, then emits one row and returns.
class LiveOperator : public ActionItem {
public:
    LiveOperator(GlobalParameters* parameters, int callMicros)
        : ActionItem(XMLNode::emptyNode(), parameters), callMicros_(callMicros)
    {
    }
    const char* typeName() override { return "Live"; }
    ActionItem* createFromXML(XMLNode, GlobalParameters*, int) override { return nullptr; }
    void installRowCallback() override { rowCallback = &LiveOperator::callback; }

    std::atomic<uint64_t> calls{0};

private:
    static bool callback(ActionItem* item) { return static_cast<LiveOperator*>(item)->next(); }
    bool next()
    {
        calls.fetch_add(1, std::memory_order_relaxed);
        liveFor(*this, callMicros_);
        setRowReadyForOutput(0);
        return false;
    }

    const int callMicros_;
};

// What ended a child's run: the watch (exit 42, after checking that the
// callback was not called again) or the loop (exit 0 when it said Stopped).
enum Ended { ByWatch = 42, ByLoop = 0, Twice = 3, Wrongly = 4 };

LiveOperator* running = nullptr;
std::atomic<bool> watchEnded{false};

void endAtLivenessPoint()
{
    watchEnded.store(true);
    const uint64_t calls = running->calls.load();
    // Time for the run's thread to go on, if it wrongly could.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    std::_Exit(running->calls.load() == calls ? ByWatch : Twice);
}

// Spends `micros` setting the liveness counter, as host work between calls
// might (the watch must not take it for the operator's).
void liveFor(ActionItem& item, int micros)
{
    const Clock::time_point end = Clock::now() + std::chrono::microseconds(micros);
    while (Clock::now() < end)
        std::atomic_ref<int>(item.liveness).store(10, std::memory_order_relaxed);
}

// One run in a child: each call takes callMicros and the host's stop test
// after it hostMicros; the stop comes after stopMicros. Returns how the run
// ended.
int trial(int callMicros, int hostMicros, int stopMicros)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        GlobalParameters parameters;
        LiveOperator item(&parameters, callMicros);
        running = &item;
        std::thread stopper([&] {
            std::this_thread::sleep_for(std::chrono::microseconds(stopMicros));
            parameters.setRunState(GlobalParameters::Stopped);
        });
        HostRunHooks hooks;
        hooks.stopAtLivenessPoint = endAtLivenessPoint;
        hooks.stopRequested = [&] {
            liveFor(item, hostMicros);
            return false;
        };
        const RunOutcome outcome = runOperator(&item, &parameters, true, hooks);
        stopper.join();
        std::_Exit(outcome == RunOutcome::Stopped && !watchEnded.load() ? ByLoop : Wrongly);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

}  // namespace

TEST(HostRun, AStopEndsTheRunOnceWhoeverIsFirst)
{
    // Calls far longer than the watch's poll end at a liveness point; calls
    // far shorter end in the loop; calls about as long as the poll race the
    // watch's claim against the callback's return, with the stop at random
    // times, and either may win, but only one. Liveness set while the
    // host works between calls is no liveness point: the loop ends the run.
    struct Case {
        const char* name;
        int callMicros, hostMicros;
        int trials;
        int expected;  // -1: either
    };
    const Case cases[] = {
        {"calls of 2 s", 2'000'000, 0, 2, ByWatch},
        {"calls of 1 us", 1, 0, 4, ByLoop},
        {"calls of 20 ms", 20'000, 0, 16, -1},
        {"calls of 3 ms", 3'000, 0, 16, -1},
        {"calls of 300 us", 300, 0, 16, -1},
        {"empty calls, 100 ms of host work between", 0, 100'000, 6, ByLoop},
    };
    std::mt19937 rng(7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int t = 0; t < c.trials; ++t) {
            const int stopMicros = int(rng() % 50'000);
            const int ended = trial(c.callMicros, c.hostMicros, stopMicros);
            if (c.expected >= 0)
                EXPECT_EQ(ended, c.expected) << "stop after " << stopMicros << " us";
            else
                EXPECT_TRUE(ended == ByWatch || ended == ByLoop) << "ended " << ended << ", stop after " << stopMicros << " us";
        }
    }
}
