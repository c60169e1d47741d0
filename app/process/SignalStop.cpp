#include "app/process/SignalStop.h"

#include "app/process/ExitCleanup.h"
#include "app/process/ExitStatus.h"
#include "host/GlobalParameters.h"

#include <atomic>
#include <csignal>

#include <unistd.h>

namespace {

std::atomic<GlobalParameters*> currentRun{nullptr};
std::atomic<int> signalReceived{0};
std::atomic<void (*)(bool)> notifier{nullptr};

void onSignal(int sig)
{
    const int before = signalReceived.exchange(sig);
    GlobalParameters* run = currentRun.load();
    void (*notify)(bool) = notifier.load();
    if (before == 0 && run) {
        run->setRunState(GlobalParameters::Stopped);
        if (notify)
            notify(true);
        return;
    }
    if (notify)
        notify(false);
    exit_cleanup::runNow();
    ::_exit(exit_status::Stopped);
}

}  // namespace

namespace signal_stop {

void install(GlobalParameters* run)
{
    currentRun.store(run);
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a blocking read of a pipe returns, and the loader sees
    // the stop at once.
    action.sa_flags = 0;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
}

void setRun(GlobalParameters* run) { currentRun.store(run); }

void setNotifier(void (*notify)(bool first)) { notifier.store(notify); }

int received() { return signalReceived.load(); }

}  // namespace signal_stop
