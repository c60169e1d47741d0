#pragma once
// WorkTeam: a few threads that run the tasks of one job at a time for the
// thread that owns them, for work that comes in many short jobs (a block of
// rows after another) while other threads of the process stay busy.
//
// A job is `count` tasks handed out one at a time, to the team's threads
// and to the calling thread, which returns once every task has ended. A
// thread without a task sleeps (a condition variable): it never spins, so
// a machine with more threads than cores loses no time to threads waiting
// for one another, and a thread that the machine holds back holds back
// only the task it has. Every thread of the team blocks the stop signals
// (startSignalFreeThread). Which thread runs a task varies from run to
// run: what a job computes must not depend on it. A task that throws (an
// allocation that fails) ends as a task; once the job's tasks have all
// ended, run() throws the first such exception on the calling thread.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

class WorkTeam {
public:
    // `threads` in all (at least one), the caller of run() among them;
    // fewer when the system starts no more threads.
    explicit WorkTeam(int threads);
    ~WorkTeam();
    WorkTeam(const WorkTeam&) = delete;
    WorkTeam& operator=(const WorkTeam&) = delete;

    int threads() const { return int(helpers_.size()) + 1; }

    // Runs task(i) for every i < count (below 2^32) and returns once all
    // have ended, or throws what the first task that threw threw. Not to be
    // called from inside a task.
    template <class Task>
    void run(size_t count, Task&& task)
    {
        runJob(count, [](void* context, size_t i) { (*static_cast<Task*>(context))(i); }, &task);
    }

private:
    using Call = void (*)(void*, size_t);
    void runJob(size_t count, Call call, void* context);
    void helperLoop();
    // Takes tasks of job `generation` until none is left.
    void work(uint32_t generation, size_t count, Call call, void* context);

    std::mutex mutex_;
    std::condition_variable wake_;  // a new job, or the end
    std::condition_variable done_;  // the job's last task ended
    uint32_t generation_ = 0;
    bool quit_ = false;
    Call call_ = nullptr;
    void* context_ = nullptr;
    size_t count_ = 0;
    // The job's generation (high 32 bits) and its next task (low 32 bits):
    // a thread that wakes after its job ended takes no task of the next one.
    std::atomic<uint64_t> next_{0};
    std::atomic<size_t> finished_{0};
    std::exception_ptr error_;  // the job's first, under mutex_
    std::vector<std::thread> helpers_;
};
