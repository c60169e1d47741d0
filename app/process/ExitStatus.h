#pragma once
// The exit status of sna: 0 finished, 1 the run failed (its error line is on
// stderr), 2 a usage error, 99 out of memory (the allocation stop's line is on
// stderr), 130 stopped by a signal (SIGINT, SIGTERM or SIGHUP).

namespace exit_status {
inline constexpr int Ok = 0;
inline constexpr int Failed = 1;
inline constexpr int Usage = 2;
inline constexpr int OutOfMemory = 99;  // as the allocation stop ends the process
inline constexpr int Stopped = 130;  // SIGINT, SIGTERM or SIGHUP, as after Ctrl-C
}  // namespace exit_status
