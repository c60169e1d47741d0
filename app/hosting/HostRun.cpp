#include "app/hosting/HostRun.h"

#include "app/hosting/ProgressBar.h"
#include "app/process/ExitCleanup.h"
#include "app/hosting/RunProgress.h"
#include "app/process/SignalFreeThread.h"
#include "host/ActionItem.h"
#include "host/GlobalParameters.h"
#include "host/HDFile.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace {

void registerSpool(const char* path, int fd) { exit_cleanup::addFile(path, fd); }

// Registers the spool files created while it lives.
struct SpoolRegistration {
    SpoolRegistration() { CItemHDWriter::setCreatedHook(registerSpool); }
    ~SpoolRegistration() { CItemHDWriter::setCreatedHook(nullptr); }
    SpoolRegistration(const SpoolRegistration&) = delete;
    SpoolRegistration& operator=(const SpoolRegistration&) = delete;
};

RunOutcome outcome(ActionItem* item, GlobalParameters* parameters)
{
    if (item->errorFlag || parameters->runState() == GlobalParameters::Failed)
        return RunOutcome::Failed;
    if (parameters->runState() != GlobalParameters::Running)
        return RunOutcome::Stopped;
    return RunOutcome::Finished;
}

// The watch over a stopped run's liveness points (see HostRun.h). It looks
// every kPoll; its state says where the run's thread is, and the one that
// moves it away from Inside first (the callback returning, or the watch
// claiming the end) decides how the run ends.
class StopWatch {
public:
    StopWatch(ActionItem* item, GlobalParameters* parameters, ProgressBar* bar, const std::function<void()>& end)
        : item_(item), parameters_(parameters), bar_(bar), end_(end)
    {
        thread_ = startSignalFreeThread([this] { watch(); });
    }
    ~StopWatch()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            quit_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

    void enterCallback() { state_.store(Inside, std::memory_order_release); }
    void leaveCallback()
    {
        int inside = Inside;
        if (!state_.compare_exchange_strong(inside, Outside))
            while (true)  // the watch ends the process
                std::this_thread::sleep_for(std::chrono::hours(1));
    }

private:
    enum { Outside, Inside, Claimed };
    static constexpr std::chrono::milliseconds kPoll{20};

    bool stopped() const
    {
        const int state = parameters_->runState();
        return state != GlobalParameters::Running && state != GlobalParameters::Failed;
    }

    void watch()
    {
        // The operator writes its counter from the run's thread; the host
        // side only looks at it and resets it.
        std::atomic_ref<int> live(item_->liveness);
        bool armed = false;
        std::unique_lock<std::mutex> lock(mutex_);
        while (!wake_.wait_for(lock, kPoll, [this] { return quit_; })) {
            if (!armed) {
                if (!stopped())
                    continue;
                if (bar_)
                    bar_->stop();  // the bar resets the counter too
                live.store(0, std::memory_order_relaxed);
                armed = true;
                continue;
            }
            if (live.exchange(0, std::memory_order_relaxed) == 0)
                continue;
            int inside = Inside;
            if (state_.compare_exchange_strong(inside, Claimed)) {
                end_();
                return;
            }
        }
    }

    ActionItem* const item_;
    GlobalParameters* const parameters_;
    ProgressBar* const bar_;
    const std::function<void()>& end_;
    std::atomic<int> state_{Outside};
    std::mutex mutex_;
    std::condition_variable wake_;
    bool quit_ = false;
    std::thread thread_;
};

}  // namespace

RunOutcome runOperator(ActionItem* item, GlobalParameters* parameters, bool full, const HostRunHooks& hooks)
{
    const SpoolRegistration spools;
    item->setGlobalParameters(parameters);
    item->setMustComputeFull(full);
    if (item->init()) {
        item->close();
        return RunOutcome::Failed;
    }
    item->installRowCallback();
    RowCallback callback = item->rowCallback;
    std::unique_ptr<StopWatch> watch;
    if (hooks.stopAtLivenessPoint)
        watch = std::make_unique<StopWatch>(item, parameters, hooks.bar, hooks.stopAtLivenessPoint);
    bool first = true;
    RunOutcome result = RunOutcome::Finished;
    for (uint64_t calls = 1;; ++calls) {
        if (watch)
            watch->enterCallback();
        const bool done = callback(item);
        if (watch)
            watch->leaveCallback();
        result = outcome(item, parameters);
        if (result != RunOutcome::Finished)
            break;
        if (hooks.progress && (first || (calls & 0xfff) == 0))
            hooks.progress->onWriting(item->currentCompletion(), int64_t(calls) - 1);
        if (first) {
            first = false;
            if (hooks.afterFirstCall)
                hooks.afterFirstCall();
        }
        if (hooks.stopRequested && hooks.stopRequested()) {
            result = RunOutcome::Aborted;
            break;
        }
        if (done)
            break;
    }
    watch.reset();
    item->close();
    return result;
}
