// startSignalFreeThread: the new thread blocks every signal (a stop signal
// must reach the run's own thread), and the caller's mask is as before.
#include "app/process/SignalFreeThread.h"

#include <gtest/gtest.h>

#include <csignal>

#include <pthread.h>

namespace {

sigset_t currentMask()
{
    sigset_t mask;
    sigemptyset(&mask);
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    return mask;
}

}  // namespace

TEST(SignalFreeThread, BlocksEverySignalOnTheNewThreadOnly)
{
    // The caller blocks SIGUSR1 beforehand: restored means exactly that mask again.
    sigset_t usr1, before;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    pthread_sigmask(SIG_SETMASK, &usr1, &before);

    sigset_t inside;
    startSignalFreeThread([&inside] { inside = currentMask(); }).join();
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM, SIGCHLD})
        EXPECT_EQ(sigismember(&inside, sig), 1) << sig;

    const sigset_t after = currentMask();
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sig != SIGKILL && sig != SIGSTOP) {
            EXPECT_EQ(sigismember(&after, sig), sig == SIGUSR1 ? 1 : 0) << sig;
        }
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}
