#include "app/process/SignalFreeThread.h"

#include <csignal>

#include <pthread.h>

namespace {

// Blocks every signal on the calling thread for its lifetime.
class AllSignalsBlocked {
public:
    AllSignalsBlocked()
    {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &before_);
    }
    ~AllSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
    AllSignalsBlocked(const AllSignalsBlocked&) = delete;
    AllSignalsBlocked& operator=(const AllSignalsBlocked&) = delete;

private:
    sigset_t before_;
};

}  // namespace

std::thread startSignalFreeThread(std::function<void()> body)
{
    const AllSignalsBlocked blocked;
    return std::thread(std::move(body));
}
