// The run's progress as the host sees it (phases from the pins, the log
// lines and the completion figure; rates and time left) and the bar's line
// at the widths of real terminals.
#include "app/hosting/ProgressBar.h"
#include "app/hosting/RunProgress.h"
#include "host/OneRow.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using Clock = RunProgress::Clock;
using Phase = RunProgress::Phase;
using std::chrono::milliseconds;

MemoryTable table(int rows)
{
    MemoryTable t;
    t.setHeader({"A", "B", "Weight"});
    for (int i = 0; i < rows; ++i)
        t.addRow({std::to_string(i), std::to_string(i + 1), "1"});
    return t;
}

void readRows(RowSource* source, int rows)
{
    for (int i = 0; i < rows; ++i)
        ASSERT_NE(source->nextRow(), nullptr);
}

TEST(RunProgress, WatchedSourcePassesEveryCallOnAndCountsTheRows)
{
    MemoryTable inner = table(3);
    WatchedSource watched(&inner);
    EXPECT_FALSE(watched.started());
    EXPECT_EQ(watched.layout(), inner.layout());
    EXPECT_EQ(watched.progress(), inner.progress());
    for (int i = 0; i < 3; ++i) {
        const OneRow* row = watched.nextRow();
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->colName(0), "A");
        EXPECT_EQ(watched.rows(), i + 1);
        EXPECT_FALSE(watched.ended());
    }
    EXPECT_EQ(watched.progress(), inner.progress());
    EXPECT_EQ(watched.nextRow(), nullptr);
    EXPECT_TRUE(watched.ended());
    EXPECT_EQ(watched.rows(), 3);
    EXPECT_FALSE(watched.failed());
}

TEST(RunProgress, PhasesFollowThePinsTheLogLinesAndTheCompletion)
{
    // A Leadership run with two variants, traced event by event.
    MemoryTable arcs = table(4), communities = table(2);
    const Clock::time_point t0 = Clock::now();
    RunProgress progress(&arcs, &communities, nullptr, t0, QStringLiteral("Leadership"));
    auto at = [&](int ms) { return progress.snapshot(t0 + milliseconds(ms)); };

    EXPECT_EQ(at(0).phase, Phase::Loading);
    readRows(progress.arcs(), 2);
    RunProgress::Snapshot s = at(100);
    EXPECT_EQ(s.phase, Phase::Loading);
    EXPECT_EQ(s.count, 2);
    EXPECT_STREQ(s.unit, "arcs");
    EXPECT_DOUBLE_EQ(s.fraction, 0.5);
    EXPECT_EQ(s.rate, -1);  // too early to tell
    readRows(progress.arcs(), 2);
    ASSERT_EQ(progress.arcs()->nextRow(), nullptr);
    EXPECT_EQ(at(200).phase, Phase::Building);
    progress.onLog(4, "Graph is loaded...");
    EXPECT_EQ(at(300).phase, Phase::Building);
    readRows(progress.communities(), 1);
    s = at(400);
    EXPECT_EQ(s.phase, Phase::Communities);
    EXPECT_EQ(s.count, 1);
    EXPECT_STREQ(s.unit, "rows");
    ASSERT_NE(progress.communities()->nextRow(), nullptr);
    ASSERT_EQ(progress.communities()->nextRow(), nullptr);
    // Components may be computed before the first ranking.
    s = at(500);
    EXPECT_EQ(s.phase, Phase::Computing);
    EXPECT_EQ(s.step, 0);
    EXPECT_FALSE(progress.inComputeStep());

    struct Step {
        const char* line;
        int step, steps;
        double fraction;
        bool inStep;
    } steps[] = {
        {"Computing Leadership with options: Best Contact=1, normalizationOnCommunitySize=0", 1, 0, -1, true},
        {"  ..finished computation after 3 iterations, max residual error=0.", 1, 0, -1, true},
        {"Computing Leadership with options: Best Contact=2, normalizationOnCommunitySize=1", 2, 0, -1, true},
        {"  ..finished computation after 4 iterations, max residual error=0.", 2, 0, -1, true},
        {"Finished Computing Leaderships...", 2, 0, -1, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.line);
        progress.onLog(4, step.line);
        s = at(600);
        EXPECT_EQ(s.phase, Phase::Computing);
        EXPECT_EQ(s.step, step.step);
        EXPECT_EQ(s.steps, step.steps);  // no operator to read the variants from
        EXPECT_EQ(s.fraction, step.fraction);
        EXPECT_EQ(s.eta, -1);
        EXPECT_EQ(progress.inComputeStep(), step.inStep);
    }
    progress.onLog(1, "Computing is no step at level 1");
    EXPECT_EQ(at(650).step, 2);

    progress.onWriting(0.5, 0);
    EXPECT_FALSE(progress.inComputeStep());
    s = at(700);
    EXPECT_EQ(s.phase, Phase::Writing);
    EXPECT_EQ(s.fraction, 0.0);
    progress.onWriting(0.75, 1000);
    s = at(1700);
    EXPECT_DOUBLE_EQ(s.fraction, 0.5);
    EXPECT_EQ(s.count, 1000);
    EXPECT_DOUBLE_EQ(s.rate, 1000.0);
    EXPECT_DOUBLE_EQ(s.eta, 1.0);  // half done in a second
    EXPECT_DOUBLE_EQ(s.elapsed, 1.7);
    // Log lines after the computation change nothing.
    progress.onLog(4, "Computing late...");
    EXPECT_EQ(at(1800).phase, Phase::Writing);
}

TEST(RunProgress, StepsOfEachOperatorAndTheirFraction)
{
    OneRow leadership;
    leadership.setNumberOfColumns(4);
    leadership.setColName(0, "id");
    leadership.setColName(1, "Leadership_(1)");
    leadership.setColName(2, "Leadership_(4)");
    leadership.setColName(3, "Leadership_(6)");
    EXPECT_EQ(RunProgress::computeSteps("Leadership", &leadership), 3);
    EXPECT_EQ(RunProgress::computeSteps("Leadership", nullptr), 0);
    EXPECT_EQ(RunProgress::computeSteps("NodeAnalysis", nullptr), 3);
    EXPECT_EQ(RunProgress::computeSteps("SignificanceLevel", nullptr), 1);
    EXPECT_EQ(RunProgress::computeSteps("Other", &leadership), 0);

    // NodeAnalysis: a step is done when the next one starts.
    MemoryTable arcs = table(1);
    const Clock::time_point t0 = Clock::now();
    RunProgress progress(&arcs, nullptr, nullptr, t0, QStringLiteral("NodeAnalysis"));
    const struct {
        const char* line;
        int step;
        double fraction;
    } lines[] = {{"Computing Social Degrees...", 1, 0.0},
                 {"Computing Core numbers...", 2, 1.0 / 3},
                 {"Computing Weighted Core numbers...", 3, 2.0 / 3},
                 {"NodeAnalysis computations are finished...", 3, 2.0 / 3}};
    for (const auto& line : lines) {
        progress.onLog(4, line.line);
        const RunProgress::Snapshot s = progress.snapshot(t0);
        EXPECT_EQ(s.phase, Phase::Computing) << line.line;
        EXPECT_EQ(s.step, line.step) << line.line;
        EXPECT_EQ(s.steps, 3) << line.line;
        EXPECT_DOUBLE_EQ(s.fraction, line.fraction) << line.line;
    }
}

TEST(RunProgress, RateAndTimeLeftCountFromThePhasesStart)
{
    // A pipe (no fraction): a count and a rate, no time left.
    MemoryTable arcs = table(3000);
    const Clock::time_point t0 = Clock::now();
    RunProgress progress(&arcs, nullptr, nullptr, t0, QStringLiteral("SignificanceLevel"));
    readRows(progress.arcs(), 1500);
    RunProgress::Snapshot s = progress.snapshot(t0 + milliseconds(1500));
    EXPECT_DOUBLE_EQ(s.rate, 1000.0);
    EXPECT_DOUBLE_EQ(s.fraction, 0.5);
    EXPECT_DOUBLE_EQ(s.eta, 1.5);
    readRows(progress.arcs(), 1500);
    s = progress.snapshot(t0 + milliseconds(2000));
    EXPECT_DOUBLE_EQ(s.rate, 1500.0);
    EXPECT_DOUBLE_EQ(s.eta, 0.0);
}

RunProgress::Snapshot snap(Phase phase, double fraction, int64_t count, const char* unit, double rate,
                           double elapsed, double eta, int step = 0, int steps = 0)
{
    RunProgress::Snapshot s;
    s.phase = phase;
    s.fraction = fraction;
    s.count = count;
    s.unit = unit;
    s.rate = rate;
    s.elapsed = elapsed;
    s.eta = eta;
    s.step = step;
    s.steps = steps;
    return s;
}

TEST(ProgressBarLine, FitsTheWidthAndLeavesOutTheLeastUsefulFirst)
{
    const RunProgress::Snapshot loadingFile = snap(Phase::Loading, 0.431, 1234567, "arcs", 851234, 4.4, 5.6);
    const RunProgress::Snapshot loadingPipe = snap(Phase::Loading, -1, 999, "arcs", -1, 0.2, -1);
    const RunProgress::Snapshot computing = snap(Phase::Computing, 2.0 / 6, -1, "", -1, 3725, -1, 3, 6);
    const RunProgress::Snapshot writing = snap(Phase::Writing, 1.0, 12000000000, "rows", 15500, 61, 0);
    const struct {
        const RunProgress::Snapshot& s;
        int width;
        int spinner;
        const char* line;
    } cases[] = {
        {loadingFile, 120, 0,
         "| loading  [################                      ]  43.1%  1.23M arcs  851k arcs/s  0:04  ETA 0:06"},
        {loadingFile, 80, 1, "/ loading  [#######         ]  43.1%  1.23M arcs  851k arcs/s  0:04  ETA 0:06"},
        {loadingFile, 50, 2, "- loading  43.1%  1.23M arcs  0:04  ETA 0:06"},
        {loadingFile, 30, 3, "\\ loading  43.1%  0:04"},
        {loadingFile, 12, 4, "| loading"},
        {loadingFile, 5, 0, "| "},
        {loadingPipe, 50, 0, "| loading  999 arcs  0:00"},
        {computing, 120, 1, "/ computing 3/6  [#############                         ]  33.3%  1:02:05"},
        {computing, 50, 1, "/ computing 3/6  [####        ]  33.3%  1:02:05"},
        {snap(Phase::Computing, -1, -1, "", -1, 1, -1, 2, 0), 50, 0, "| computing step 2  0:01"},
        {snap(Phase::Computing, -1, -1, "", -1, 1, -1), 50, 0, "| computing  0:01"},
        {snap(Phase::Building, -1, -1, "", -1, 1, -1), 50, 0, "| building graph  0:01"},
        {snap(Phase::Communities, 0.1, 5, "rows", -1, 1, -1), 50, 0, "| reading communities  10.0%  5 rows  0:01"},
        {writing, 120, 0, "| writing  [######################################]  100.0%  12.0G rows  15.5k rows/s  1:01  ETA 0:00"},
    };
    for (const auto& c : cases) {
        const std::string line = ProgressBar::line(c.s, c.width, c.spinner);
        EXPECT_EQ(line, c.line) << "width " << c.width;
        EXPECT_LE(int(line.size()), std::max(c.width - 3, 1)) << c.line;
    }
}

}  // namespace
