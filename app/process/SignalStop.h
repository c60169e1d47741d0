#pragma once
// SignalStop: SIGINT and SIGTERM stop a run the way the host does. The first
// signal sets the run state of the current run's GlobalParameters to Stopped
// (an atomic store, safe in a handler); the arc loader notices it at the next
// row and ends quietly, and the host loop stops calling the operator. A
// second signal (a computation that does not poll the run state) removes the
// temporary output and the private working directory and ends the process
// at once. Either way sna ends with exit status 130, SIGINT or SIGTERM.
// SIGPIPE is ignored, so a closed standard output is a write error.
// A notifier, when set, is told of each signal in the handler (first: the
// run now stops; otherwise the process ends right after it returns).

class GlobalParameters;

namespace signal_stop {

// Installs the handlers; the run whose state the first signal sets, or null.
void install(GlobalParameters* run);
void setRun(GlobalParameters* run);
// notify runs in the signal handler: async-signal-safe calls only. Null: none.
void setNotifier(void (*notify)(bool first));
// The signal received, 0 when none.
int received();

}  // namespace signal_stop
