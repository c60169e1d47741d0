#pragma once
// How a run reports to the host while it loads and computes: progress lines
// (the liveness counter set before each), failures (one log line at level 1
// and the run marked failed) and the check that the host still wants the
// run. Shared by the arc loader, the community table and the operators.

#include "host/ActionItem.h"
#include "host/GlobalParameters.h"
#include "host/MainUI.h"

#include <QString>

namespace run_report {

// A progress line at level 4, the host's liveness counter set to 10 first.
inline void progress(ActionItem* item, const QString& text)
{
    item->liveness = 10;
    MainUI::addLog(4, text);
}

// An error line at level 1; the run is marked failed.
inline void fail(ActionItem* item, const QString& message)
{
    MainUI::addLog(1, message);
    item->markRunFailed();
}

// True while the host's run state says the run goes on (always, without
// run parameters).
inline bool runGoesOn(ActionItem* item)
{
    GlobalParameters* p = item->globalParameters();
    return !p || p->runGoesOn();
}

// "ERROR: column '<column>' contains an invalid number '<cell>" followed by
// end, the cell text taken literally.
inline QString invalidNumber(const QString& column, const QString& cellText, const char* end)
{
    return QStringLiteral("ERROR: column '") + column + QStringLiteral("' contains an invalid number '") +
           cellText + QString::fromLatin1(end);
}

}  // namespace run_report
