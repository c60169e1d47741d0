#pragma once
#include <QString>
#include <atomic>

// Parameters a host run shares with every operator: the working directory of
// temporary files and the run state. The run state is 2 while the run goes
// on; an operator that fails sets it to 5; the host sets it to anything else
// to stop the run. It is atomic so that a signal handler may stop a run.
class GlobalParameters {
public:
    static constexpr int Running = 2;
    static constexpr int Failed = 5;
    static constexpr int Stopped = 3;

    explicit GlobalParameters(QString workingDir = QString());

    // Directory of temporary files; names beginning with "/" are appended.
    QString workingDir() const { return workingDir_; }
    void setWorkingDir(const QString& dir) { workingDir_ = dir; }

    int runState() const { return runState_.load(std::memory_order_relaxed); }
    void setRunState(int state) { runState_.store(state, std::memory_order_relaxed); }
    bool runGoesOn() const { return runState() == Running; }

private:
    QString workingDir_;
    std::atomic<int> runState_{Running};
};
