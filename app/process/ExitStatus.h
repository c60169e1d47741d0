#pragma once
// The exit status of sna: 0 finished, 1 the run failed (its error line is on
// stderr), 2 a usage error, 130 stopped by a signal (SIGINT, SIGTERM or
// SIGHUP).

namespace exit_status {
inline constexpr int Ok = 0;
inline constexpr int Failed = 1;
inline constexpr int Usage = 2;
inline constexpr int Stopped = 130;  // SIGINT, SIGTERM or SIGHUP, as after Ctrl-C
}  // namespace exit_status
