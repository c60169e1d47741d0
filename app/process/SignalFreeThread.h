#pragma once
// A thread that takes no signal. sna's stop signals (SIGINT, SIGTERM) must
// reach the thread that runs the operator, whose blocking reads they
// interrupt; a helper thread (the CSV writer's, the progress bar's ticker)
// therefore starts with every signal blocked. The mask is set on the calling
// thread only while the new one is created (it inherits it) and restored
// before this returns or throws.

#include <functional>
#include <thread>

// Starts body on a new thread with every signal blocked. Throws
// std::system_error as std::thread does when no thread can be started.
std::thread startSignalFreeThread(std::function<void()> body);
