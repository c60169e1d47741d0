#include "app/table/WorkTeam.h"

#include "app/process/SignalFreeThread.h"

#include <algorithm>
#include <system_error>
#include <utility>

WorkTeam::WorkTeam(int threads)
{
    helpers_.reserve(size_t(std::max(threads, 1) - 1));
    for (int t = 1; t < threads; ++t) {
        try {
            helpers_.push_back(startSignalFreeThread([this] { helperLoop(); }));
        } catch (const std::system_error&) {
            break;  // the team is the threads that started
        }
    }
}

WorkTeam::~WorkTeam()
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    for (std::thread& helper : helpers_)
        helper.join();
}

void WorkTeam::runJob(size_t count, Call call, void* context)
{
    if (count == 0)
        return;
    uint32_t generation;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        generation = ++generation_;
        call_ = call;
        context_ = context;
        count_ = count;
        finished_.store(0, std::memory_order_relaxed);
        next_.store(uint64_t(generation) << 32, std::memory_order_relaxed);
    }
    if (!helpers_.empty() && count > 1)
        wake_.notify_all();
    work(generation, count, call, context);
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this, count] { return finished_.load(std::memory_order_acquire) == count; });
    if (error_)
        std::rethrow_exception(std::exchange(error_, nullptr));
}

void WorkTeam::helperLoop()
{
    uint32_t seen = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this, &seen] { return quit_ || generation_ != seen; });
        if (quit_)
            return;
        seen = generation_;
        const size_t count = count_;
        const Call call = call_;
        void* const context = context_;
        lock.unlock();
        work(seen, count, call, context);
        lock.lock();
    }
}

void WorkTeam::work(uint32_t generation, size_t count, Call call, void* context)
{
    uint64_t at = next_.load(std::memory_order_relaxed);
    for (;;) {
        if (uint32_t(at >> 32) != generation || size_t(uint32_t(at)) >= count)
            return;
        if (!next_.compare_exchange_weak(at, at + 1, std::memory_order_acq_rel, std::memory_order_relaxed))
            continue;
        try {
            call(context, size_t(uint32_t(at)));
        } catch (...) {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (!error_)
                error_ = std::current_exception();
        }
        if (finished_.fetch_add(1, std::memory_order_acq_rel) + 1 == count) {
            const std::lock_guard<std::mutex> lock(mutex_);
            done_.notify_all();
        }
        at = next_.load(std::memory_order_relaxed);
    }
}
