#pragma once
// SignalStop: the signal dispositions of sna.
//
// SIGINT, SIGTERM and SIGHUP stop a run the way the host does. The first
// such signal sets the run state of the current run's GlobalParameters to
// Stopped (an atomic store, safe in a handler); the arc loader notices it at
// the next row and ends quietly, and the host loop stops calling the
// operator. A second signal (a computation that does not poll the run
// state), or the first when no run is current, removes what ExitCleanup
// holds (the temporary output, the spool files, the private working
// directory) and ends the process at once. Either way sna ends with exit
// status 130. A SIGHUP that the process started with ignored (nohup) stays
// ignored.
//
// SIGPIPE and SIGXFSZ are ignored: a closed standard output and a file size
// limit are write errors (EPIPE, EFBIG) that the writer reports.
//
// Every other signal whose default action ends the process (SIGQUIT,
// SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGIO, SIGPWR,
// SIGSTKFLT, SIGSYS, the real-time signals, and SIGABRT, SIGSEGV, SIGBUS,
// SIGFPE, SIGILL, SIGTRAP) first removes what ExitCleanup holds and then
// takes the action it had before (its default, or a handler installed
// earlier such as a sanitizer's), so the process still ends by that signal.
// Signals the process started with ignored stay ignored.
//
// A notifier, when set, is told of each stop signal in the handler (first:
// the run now stops; otherwise the process ends right after it returns).

class GlobalParameters;

namespace signal_stop {

// Installs the handlers; the run whose state the first signal sets, or null.
void install(GlobalParameters* run);
void setRun(GlobalParameters* run);
// notify runs in the signal handler: async-signal-safe calls only. Null: none.
void setNotifier(void (*notify)(bool first));
// The stop signal received, 0 when none.
int received();

}  // namespace signal_stop
