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
#include <cstdlib>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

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

// The heavy half of an asymmetric barrier: a full memory barrier on every
// running thread of the process (membarrier's private expedited command), so
// that the run's thread needs only a compiler barrier on its side. False
// when the kernel offers no such command; both sides then fence.
bool registerProcessBarrier()
{
    return ::syscall(__NR_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0;
}

void processBarrier()
{
    if (::syscall(__NR_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0) != 0)
        std::abort();  // registered before the watch started
}

// The watch over a stopped run's liveness points (see HostRun.h). It looks
// every kPoll. The run's thread marks where it is with plain stores (state_
// Inside or Outside the callback, once per row); the watch decides who ends
// the run with a Dekker handshake on state_ and claiming_:
//   run's thread, leaving:  state_ = Outside; barrier; read claiming_
//   watch, claiming:        claiming_ = true; barrier; read state_
// The barriers forbid both reads seeing the old value: either the watch
// sees Outside (the callback returned first: it withdraws its claim and the
// loop ends the run as usual), or the run's thread sees the claim and waits
// for the watch's verdict (which is to end the process when it read Inside,
// and to withdraw otherwise). The watch's barrier is the heavy one
// (processBarrier, a system call every kPoll at most while a stopped run is
// live), so a row costs the run's thread two plain stores and two loads.
class StopWatch {
public:
    StopWatch(ActionItem* item, GlobalParameters* parameters, ProgressBar* bar, const std::function<void()>& end)
        : item_(item), parameters_(parameters), bar_(bar), end_(end), asymmetric_(registerProcessBarrier())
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

    void enterCallback() { state_.store(Inside, std::memory_order_relaxed); }
    void leaveCallback()
    {
        state_.store(Outside, std::memory_order_relaxed);
        if (asymmetric_)
            std::atomic_signal_fence(std::memory_order_seq_cst);
        else
            std::atomic_thread_fence(std::memory_order_seq_cst);
        if (claiming_.load(std::memory_order_relaxed))
            awaitVerdict();
    }

private:
    enum { Outside, Inside };
    static constexpr std::chrono::milliseconds kPoll{20};

    // The watch claims the end: it either ends the process (it read Inside)
    // or withdraws the claim.
    void awaitVerdict()
    {
        while (claiming_.load(std::memory_order_acquire))
            std::this_thread::sleep_for(std::chrono::microseconds(100));
    }

    bool stopped() const
    {
        const int state = parameters_->runState();
        return state != GlobalParameters::Running && state != GlobalParameters::Failed;
    }

    // True when the run's thread is inside the callback and will stay there
    // until the process ends; false when the callback returned first.
    bool claim()
    {
        claiming_.store(true, std::memory_order_relaxed);
        if (asymmetric_)
            processBarrier();
        else
            std::atomic_thread_fence(std::memory_order_seq_cst);
        if (state_.load(std::memory_order_relaxed) == Inside)
            return true;
        claiming_.store(false, std::memory_order_release);
        return false;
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
            if (claim()) {
                end_();
                return;
            }
        }
    }

    ActionItem* const item_;
    GlobalParameters* const parameters_;
    ProgressBar* const bar_;
    const std::function<void()>& end_;
    const bool asymmetric_;
    std::atomic<int> state_{Outside};
    std::atomic<bool> claiming_{false};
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
    StopWatch* const watching = watch.get();
    bool first = true;
    RunOutcome result = RunOutcome::Finished;
    for (uint64_t calls = 1;; ++calls) {
        if (watching)
            watching->enterCallback();
        const bool done = callback(item);
        if (watching)
            watching->leaveCallback();
        // What outcome() tells, read without a call while nothing failed.
        if (item->errorFlag || parameters->runState() != GlobalParameters::Running) {
            result = outcome(item, parameters);
            break;
        }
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
