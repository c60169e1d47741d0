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

// The actions the fatal signals had before install, by signal number.
constexpr int kSignals = 65;
struct sigaction previous[kSignals];

void onStop(int sig)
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

bool raisedByTheFault(int sig, const siginfo_t* info)
{
    const bool fault = sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL || sig == SIGTRAP ||
                       sig == SIGSYS;
    return fault && info && info->si_code > 0;
}

void onFatal(int sig, siginfo_t* info, void*)
{
    exit_cleanup::runNow();
    sigaction(sig, &previous[sig], nullptr);
    // A fault raised by an instruction comes again when the handler returns;
    // a sent signal is sent again (it stays blocked until the return).
    if (!raisedByTheFault(sig, info))
        ::raise(sig);
}

// Installs action for sig unless the process started with sig ignored; the
// action before is kept in previous.
void installUnlessIgnored(int sig, const struct sigaction& action)
{
    if (sig >= kSignals)
        return;
    struct sigaction current;
    if (sigaction(sig, nullptr, &current) != 0 || current.sa_handler == SIG_IGN)
        return;
    if ((current.sa_flags & SA_SIGINFO) ? current.sa_sigaction == action.sa_sigaction
                                        : current.sa_handler == action.sa_handler)
        return;  // installed already: keep the action from before the first install
    previous[sig] = current;
    sigaction(sig, &action, nullptr);
}

}  // namespace

namespace signal_stop {

void install(GlobalParameters* run)
{
    currentRun.store(run);
    struct sigaction stop {};
    stop.sa_handler = onStop;
    sigemptyset(&stop.sa_mask);
    // No SA_RESTART: a blocking read of a pipe returns, and the loader sees
    // the stop at once.
    stop.sa_flags = 0;
    sigaction(SIGINT, &stop, nullptr);
    sigaction(SIGTERM, &stop, nullptr);
    installUnlessIgnored(SIGHUP, stop);

    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
    sigaction(SIGXFSZ, &ignore, nullptr);

    struct sigaction fatal {};
    fatal.sa_sigaction = onFatal;
    sigfillset(&fatal.sa_mask);  // one clean-up at a time
    fatal.sa_flags = SA_SIGINFO;
    for (int sig : {SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGIO, SIGPWR, SIGSTKFLT, SIGSYS,
                    SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP})
        installUnlessIgnored(sig, fatal);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX && sig < kSignals; ++sig)
        installUnlessIgnored(sig, fatal);
}

void setRun(GlobalParameters* run) { currentRun.store(run); }

void setNotifier(void (*notify)(bool first)) { notifier.store(notify); }

int received() { return signalReceived.load(); }

}  // namespace signal_stop
