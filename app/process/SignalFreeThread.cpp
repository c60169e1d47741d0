#include "app/process/SignalFreeThread.h"

#include "app/process/SignalsBlocked.h"

std::thread startSignalFreeThread(std::function<void()> body)
{
    const SignalsBlocked blocked;
    return std::thread(std::move(body));
}
