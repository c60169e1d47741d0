#include "app/hosting/RunProgress.h"

#include "host/ActionItem.h"
#include "host/OneRow.h"

#include <algorithm>

OneRow* WatchedSource::nextRow()
{
    started_.store(true, std::memory_order_relaxed);
    OneRow* row = source_->nextRow();
    if (row)
        rows_.fetch_add(1, std::memory_order_relaxed);
    else
        ended_.store(true, std::memory_order_relaxed);
    return row;
}

RunProgress::RunProgress(RowSource* arcs, RowSource* communities, ActionItem* item, Clock::time_point start,
                         const QString& operatorType)
    : arcs_(arcs), item_(item), type_(item ? QString::fromLatin1(item->typeName()) : operatorType), start_(start),
      phaseStart_(start)
{
    if (communities)
        communities_.emplace(communities);
}

int RunProgress::computeSteps(const QString& operatorType, const OneRow* layout)
{
    if (operatorType == QLatin1String("NodeAnalysis"))
        return 3;  // social degrees, core numbers, weighted core numbers
    if (operatorType == QLatin1String("SignificanceLevel"))
        return 1;
    if (operatorType == QLatin1String("Leadership") && layout) {
        int variants = 0;
        for (int i = 0; i < layout->numberOfColumns(); ++i)
            variants += layout->colName(i).startsWith(QLatin1String("Leadership_("));
        return variants;
    }
    return 0;
}

void RunProgress::onLog(int level, const QString& text)
{
    if (level != 4 || writing_.load(std::memory_order_relaxed))
        return;
    if (text.startsWith(QLatin1String("Computing "))) {
        if (steps_.load(std::memory_order_relaxed) < 0)
            steps_.store(computeSteps(type_, item_ ? item_->getOutputRowForOutputPin(0) : nullptr),
                         std::memory_order_relaxed);
        stepsStarted_.fetch_add(1, std::memory_order_relaxed);
        computing_.store(true, std::memory_order_relaxed);
    } else if (text.startsWith(QLatin1String("  ..finished computation"))) {
        stepsDone_.fetch_add(1, std::memory_order_relaxed);
    }
}

void RunProgress::onWriting(double completion, int64_t rows)
{
    completion_.store(completion, std::memory_order_relaxed);
    written_.store(rows, std::memory_order_relaxed);
    writing_.store(true, std::memory_order_relaxed);
    computing_.store(false, std::memory_order_relaxed);
}

RunProgress::Phase RunProgress::phaseNow() const
{
    if (writing_.load(std::memory_order_relaxed))
        return Phase::Writing;
    if (stepsStarted_.load(std::memory_order_relaxed) > 0)
        return Phase::Computing;
    if (communities_ && communities_->ended())
        return Phase::Computing;
    if (communities_ && communities_->started())
        return Phase::Communities;
    return arcs_.ended() ? Phase::Building : Phase::Loading;
}

RunProgress::Snapshot RunProgress::snapshot(Clock::time_point now)
{
    Snapshot s;
    s.phase = phaseNow();
    s.elapsed = std::chrono::duration<double>(now - start_).count();

    double fraction = -1;
    int64_t count = -1;
    switch (s.phase) {
    case Phase::Loading:
        fraction = arcs_.progress();
        count = arcs_.rows();
        s.unit = "arcs";
        break;
    case Phase::Building:
        break;
    case Phase::Communities:
        fraction = communities_->progress();
        count = communities_->rows();
        s.unit = "rows";
        break;
    case Phase::Computing: {
        const int started = stepsStarted_.load(std::memory_order_relaxed);
        const int steps = std::max(0, steps_.load(std::memory_order_relaxed));
        const int done = std::max(stepsDone_.load(std::memory_order_relaxed), started - 1);
        s.steps = steps;
        s.step = steps > 0 ? std::min(started, steps) : started;
        if (steps > 0)
            fraction = double(std::min(done, steps)) / steps;
        break;
    }
    case Phase::Writing: {
        const double completion = completion_.load(std::memory_order_relaxed);
        fraction = completion >= 0.5 ? 2.0 * (completion - 0.5) : -1.0;
        count = written_.load(std::memory_order_relaxed);
        s.unit = "rows";
        break;
    }
    }

    if (s.phase != seen_) {
        seen_ = s.phase;
        phaseStart_ = now;
        phaseBase_ = count > 0 ? count : 0;
        fractionBase_ = fraction > 0 ? fraction : 0;
    }
    const double inPhase = std::chrono::duration<double>(now - phaseStart_).count();
    s.fraction = fraction >= 0 ? std::min(fraction, 1.0) : -1.0;
    s.count = count;
    // The first half second of a phase gives no useful rate.
    if (count >= 0 && inPhase >= 0.5)
        s.rate = double(count - phaseBase_) / inPhase;
    // Computing steps differ too much in length to tell the time left.
    // The time left at the pace of this phase so far.
    if (s.phase != Phase::Computing && s.fraction - fractionBase_ > 0.001 && inPhase >= 0.5)
        s.eta = inPhase * (1.0 - s.fraction) / (s.fraction - fractionBase_);
    return s;
}
