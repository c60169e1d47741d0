#include "app/hosting/RunSummary.h"

#include "app/hosting/PinFeed.h"
#include "app/table/IdentifierMap.h"
#include "host/OneRow.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cstring>

#include <sys/resource.h>

namespace {

// A phase's length; one that only overlaps others reads as 0.
QString seconds(RunSummary::Clock::duration d)
{
    d = std::max(d, RunSummary::Clock::duration::zero());
    return QString::number(std::chrono::duration<double>(d).count(), 'f', 3) + QStringLiteral(" s");
}

double peakMiB()
{
    struct rusage usage {};
    return ::getrusage(RUSAGE_SELF, &usage) == 0 ? double(usage.ru_maxrss) / 1024.0 : 0.0;
}

QString plural(int64_t n, const char* one, const char* many)
{
    return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
}

}  // namespace

RunSummary::RunSummary(const PinFeed* arcs, const PinFeed* communities, RowSink* output)
    : output_(output), arcs_(arcs), communities_(communities)
{
}

void RunSummary::rowReady(const OneRow& row)
{
    // An operator's row holds its key in a field: read it here, without the
    // call into the row's library; any other row converts as colAsKey does.
    uint32_t node = 0;
    if (row.numberOfColumns() > 0) {
        const void* field = row.value(0);
        if (!row.hasTextCells() && row.metaType(0).code == MetaInfo::Key && field) {
            std::memcpy(&node, field, sizeof node);
        } else {
            bool ok = false;
            node = row.colAsKey(0, &ok);
        }
    }
    if (!anyRow_ || node != lastNode_)
        ++nodes_;
    anyRow_ = true;
    lastNode_ = node;
    output_->rowReady(row);
}

void RunSummary::observe(int level, const QString& text)
{
    if (level != 4)
        return;
    if (text == QLatin1String("Loading graph..."))
        loading_ = Clock::now();
    else if (text == QLatin1String("Graph is loaded..."))
        loaded_ = Clock::now();
    else if (text.startsWith(QLatin1String("Number of disconnected components="))) {
        static const QRegularExpression number(QStringLiteral("^Number of disconnected components=(\\d+),"));
        const QRegularExpressionMatch m = number.match(text);
        if (m.hasMatch())
            components_ = m.captured(1).toLongLong();
    }
}

QString RunSummary::line(RunOutcome outcome) const
{
    const Clock::time_point end = Clock::now();
    QStringList counts;
    if (outcome == RunOutcome::Failed)
        counts << QStringLiteral("run failed");
    else if (outcome != RunOutcome::Finished)
        counts << QStringLiteral("run stopped");
    const int64_t rows = arcs_ ? arcs_->rows() : 0;
    counts << plural(rows, "row read", "rows read");
    if (communities_ && communities_->started())
        counts << plural(communities_->rows(), "community row read", "community rows read");
    if (loading_ && arcs_) {
        const int64_t merged = merged_.value_or(0), selfLoops = selfLoops_.value_or(0);
        const int64_t dropped = arcs_->zeroWeights() + arcs_->nanWeights() + merged + selfLoops;
        counts << plural(rows - dropped, "arc accepted", "arcs accepted");
        QStringList why;
        if (arcs_->zeroWeights())
            why << QStringLiteral("weight 0: %1").arg(arcs_->zeroWeights());
        if (arcs_->nanWeights())
            why << QStringLiteral("weight NaN: %1").arg(arcs_->nanWeights());
        if (merged)
            why << QStringLiteral("merged: %1").arg(merged);
        if (selfLoops)
            why << QStringLiteral("self-loops: %1").arg(selfLoops);
        counts << plural(dropped, "row dropped", "rows dropped") +
                      (why.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(why.join(QStringLiteral(", "))));
    }
    if (outcome == RunOutcome::Finished)
        counts << plural(nodes_, "node", "nodes");
    if (components_)
        counts << plural(*components_, "component", "components");

    QStringList times;
    const Clock::duration communityRead = communities_ ? communities_->readTime() : Clock::duration::zero();
    if (arcs_ && arcs_->started())
        times << QStringLiteral("read ") + seconds(arcs_->readTime() + communityRead);
    if (loading_)
        times << QStringLiteral("load ") + seconds(loaded_.value_or(end) - *loading_);
    if (loaded_)
        times << QStringLiteral("compute ") + seconds(firstCall_.value_or(end) - *loaded_ - communityRead);
    if (firstCall_)
        times << QStringLiteral("write ") + seconds(end - *firstCall_);

    QString text = QStringLiteral("sna: run summary: ") + counts.join(QStringLiteral(", "));
    if (!times.isEmpty())
        text += QStringLiteral("; time ") + times.join(QStringLiteral(", "));
    return text + QStringLiteral("; peak memory %1 MiB").arg(peakMiB(), 0, 'f', 1);
}

QString RunSummary::leadingZeroNote(const std::string& example)
{
    return QStringLiteral("sna: identifiers with leading zeros were read as numbers, as --ids plain reads them ('%1' is "
                          "node %2); --ids dense keeps them as written")
        .arg(QString::fromStdString(example))
        .arg(IdentifierMap::classifyDigits(example).value);
}
