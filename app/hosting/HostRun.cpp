#include "app/hosting/HostRun.h"

#include "app/hosting/ProgressBar.h"
#include "app/process/ExitCleanup.h"
#include "host/ActionItem.h"
#include "host/GlobalParameters.h"
#include "host/HDFile.h"

namespace {

void registerSpool(const char* path, int fd) { exit_cleanup::addFile(path, fd); }

// Registers the spool files created while it lives.
struct SpoolRegistration {
    SpoolRegistration() { CItemHDWriter::setCreatedHook(registerSpool); }
    ~SpoolRegistration() { CItemHDWriter::setCreatedHook(nullptr); }
    SpoolRegistration(const SpoolRegistration&) = delete;
    SpoolRegistration& operator=(const SpoolRegistration&) = delete;
};

RunOutcome outcome(ActionItem* item, GlobalParameters* parameters)
{
    if (item->errorFlag || parameters->runState() == GlobalParameters::Failed)
        return RunOutcome::Failed;
    if (parameters->runState() != GlobalParameters::Running)
        return RunOutcome::Stopped;
    return RunOutcome::Finished;
}

}  // namespace

RunOutcome runOperator(ActionItem* item, GlobalParameters* parameters, bool full, const HostRunHooks& hooks)
{
    const SpoolRegistration spools;
    item->setGlobalParameters(parameters);
    item->setMustComputeFull(full);
    if (item->init()) {
        item->close();
        return RunOutcome::Failed;
    }
    item->installRowCallback();
    RowCallback callback = item->rowCallback;
    bool first = true;
    RunOutcome result = RunOutcome::Finished;
    for (uint64_t calls = 1;; ++calls) {
        const bool done = callback(item);
        result = outcome(item, parameters);
        if (result != RunOutcome::Finished)
            break;
        if (first) {
            first = false;
            if (hooks.afterFirstCall)
                hooks.afterFirstCall();
        }
        if (hooks.stopRequested && hooks.stopRequested()) {
            result = RunOutcome::Aborted;
            break;
        }
        if (done)
            break;
        if (hooks.bar && (calls & 0xfff) == 0)
            hooks.bar->setCompletion(item->currentCompletion());
    }
    item->close();
    return result;
}
