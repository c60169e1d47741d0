#pragma once
// SignalsBlocked: every signal blocked on the calling thread for the scope's
// lifetime (a signal that comes meanwhile waits, and is taken at the end).
// It makes a step and its registration with ExitCleanup one step for the
// signal handlers, e.g. creating a temporary file and registering it, so
// that a handler never finds the file made but not yet registered; and a
// new thread started inside the scope inherits the mask.

#include <csignal>

#include <pthread.h>

class SignalsBlocked {
public:
    SignalsBlocked()
    {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &before_);
    }
    ~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
    SignalsBlocked(const SignalsBlocked&) = delete;
    SignalsBlocked& operator=(const SignalsBlocked&) = delete;

private:
    sigset_t before_;
};
