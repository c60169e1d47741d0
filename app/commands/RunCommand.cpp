// sna run OPERATOR: one run of an operator over CSV tables.
//
// --arcs feeds input pin 0, --communities pin 1 (Leadership only); "-" is
// standard input, and a name rmat:SCALE:EDGEFACTOR[:SEED] a generated R-MAT
// table (RmatSource; the two pins share one generation when they name the
// same table). --delimiter applies to the input and the output tables
// alike. The output rows go to --out (gzip-compressed when its name ends in
// .gz; a temporary file beside it, renamed over it only when the run
// finished; a device or FIFO is written directly, see OutputFile) or to
// standard output (the header only once the first call succeeded, so a
// failed load prints nothing there). --layout asks for the output layout
// only: the header and one row of zeros. Spool files go to --workdir or to a
// private directory that is removed when sna ends. --ids and --merge put a
// preparation of the tables between them and the pins (InputPreparation);
// --ids auto on a regular file is decided by a pre-scan first (AutoIds). A
// stop (SIGINT, SIGTERM) ends the run at the operator's next row or liveness
// point with one line saying so, and exit status 130. On a terminal a
// progress line shows how far the run is (RunProgress, ProgressBar; not with
// --quiet) and the first stop signal says at once that the run is stopping.
#include "app/commands/CommandOperator.h"
#include "app/commands/Commands.h"
#include "app/hosting/AutoIds.h"
#include "app/hosting/ConsoleUI.h"
#include "app/hosting/Hints.h"
#include "app/hosting/HostRun.h"
#include "app/hosting/InputPreparation.h"
#include "app/hosting/OperatorSetup.h"
#include "app/hosting/PinFeed.h"
#include "app/hosting/PluginLoader.h"
#include "app/hosting/ProgressBar.h"
#include "app/hosting/RunSummary.h"
#include "app/hosting/RunProgress.h"
#include "app/process/ExitCleanup.h"
#include "app/process/OutputFile.h"
#include "app/process/SignalStop.h"
#include "app/process/WorkDir.h"
#include "app/table/CsvReader.h"
#include "app/table/CsvWriter.h"
#include "app/table/Delimiter.h"
#include "app/table/RmatSource.h"
#include "app/table/RmatSpec.h"
#include "host/ActionItem.h"
#include "host/GlobalParameters.h"

#include <QString>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include <unistd.h>

namespace {

// "sna: stopped by SIGINT." on stderr. Written without allocating: the stop
// watch may write it while memory is short.
void reportStopped()
{
    const int sig = signal_stop::received();
    const char* name = sig > 0 ? ::sigabbrev_np(sig) : nullptr;
    char line[64];
    const int n = name ? std::snprintf(line, sizeof line, "sna: stopped by SIG%s.\n", name)
                       : std::snprintf(line, sizeof line, "sna: stopped.\n");
    std::fflush(stderr);
    (void)!::write(2, line, size_t(n));
}

// The stop watch's end of a stopped run that was computing: the registered
// temporary files go, and the process ends as after a stop.
void endStoppedRun()
{
    reportStopped();
    exit_cleanup::runNow();
    ::_exit(exit_status::Stopped);
}

}  // namespace

int runCommand(const GlobalOptions& global, const RunOptions& options)
{
    exit_cleanup::install();
    signal_stop::install(nullptr);

    // Usage checks that need no plug-in.
    char delimiter = 0;
    if (options.delimiter && !parseDelimiter(*options.delimiter, &delimiter)) {
        printError(delimiterError(*options.delimiter));
        return exit_status::Usage;
    }
    if (!options.layout && options.arcs.empty()) {
        printError(QStringLiteral("sna: run needs --arcs FILE (or --layout for the output layout only)"));
        return exit_status::Usage;
    }
    for (const auto& [option, name] : {std::pair{"--arcs", &options.arcs}, std::pair{"--communities", &options.communities}})
        if (RmatSpec spec; isRmatName(*name) && !parseRmatSpec(*name, &spec)) {
            printError(rmatSpecError(option, *name));
            return exit_status::Usage;
        }
    if (!options.arcs.empty() && options.arcs == options.communities && options.arcs == "-") {
        printError(QStringLiteral("sna: standard input can feed only one of --arcs and --communities"));
        return exit_status::Usage;
    }
    // The output replaces its file only at the end: one of the run's own
    // files would be lost. A table may be standard input ('-') or generated
    // (rmat:...); the document is always a file.
    const QString outPath = pathOption(options.out);
    struct Input {
        const char* option;
        const std::string& name;
        bool table;
    };
    for (const Input& in : {Input{"--arcs", options.arcs, true}, Input{"--communities", options.communities, true},
                            Input{"--doc", options.doc, false}}) {
        if (outPath.isEmpty() || in.name.empty() || (in.table && isRmatName(in.name)))
            continue;
        const bool standardInput = in.table && in.name == "-";
        const QString path = pathOption(in.name);
        if (OutputFile::wouldReplace(outPath, standardInput ? nullptr : &path)) {
            printError(QStringLiteral("sna: --out '%1' is the file of %2%3, which the output would replace; choose "
                                      "another output file")
                           .arg(outPath, QLatin1String(in.option),
                                standardInput ? QStringLiteral(" (standard input)") : QString()));
            return exit_status::Usage;
        }
    }

    CommandOperator op;
    if (const int status = op.open(global, options.op, pathOption(options.doc), options.sets))
        return status;
    QString error;
    if (const int status = op.checkCommunities(options.communities))
        return status;
    if (!options.layout && options.communities.empty() && op.info.typeName == QLatin1String("Leadership")) {
        printError(QStringLiteral("sna: Leadership needs --communities FILE, the node/community table of input pin 1 "
                                  "(or --layout for the output layout only)"));
        return exit_status::Usage;
    }

    // Inputs (a full run only: a layout run reads nothing).
    std::unique_ptr<TableSource> arcs, communities;
    if (!options.layout) {
        const QString arcsPath = pathOption(options.arcs);
        // A generated table stops drawing at the first stop signal.
        const auto generatedTable = [](const RmatSpec& spec) {
            auto table = std::make_shared<RmatTable>(spec);
            table->setStopProbe([] { return signal_stop::received() != 0; });
            return table;
        };
        std::shared_ptr<RmatTable> generated;
        if (RmatSpec spec; parseRmatSpec(options.arcs, &spec)) {
            generated = generatedTable(spec);
            arcs = std::make_unique<RmatArcSource>(generated);
        } else {
            arcs = CsvReader::open(arcsPath, delimiter ? delimiter : delimiterForName(arcsPath), &error);
        }
        if (RmatSpec spec; arcs && parseRmatSpec(options.communities, &spec)) {
            const bool shared = generated && generated->spec() == spec;
            communities = std::make_unique<RmatCommunitySource>(shared ? generated : generatedTable(spec), shared);
        } else if (arcs && !options.communities.empty()) {
            const QString path = pathOption(options.communities);
            communities = CsvReader::open(path, delimiter ? delimiter : delimiterForName(path), &error);
        }
        if (!arcs || (!options.communities.empty() && !communities)) {
            printError(error);
            return exit_status::Failed;
        }
    }

    // Working directory of the spool files.
    WorkDir workDir;
    const bool dirOk = options.workdir.empty() ? options.layout || workDir.createPrivate(&error)
                                               : workDir.useExisting(pathOption(options.workdir), &error);
    if (!dirOk) {
        printError(error);
        return options.workdir.empty() ? exit_status::Failed : exit_status::Usage;
    }
    GlobalParameters parameters(workDir.path());

    // Output.
    OutputFile outFile;
    if (!outPath.isEmpty() && !outFile.create(outPath, &error)) {
        // A stop while a FIFO waits for its reader is a stop, not an error.
        if (signal_stop::received() != 0)
            return exit_status::Stopped;
        printError(error);
        return exit_status::Failed;
    }
    const char outDelimiter = delimiter ? delimiter : outPath.isEmpty() ? ',' : delimiterForName(outPath);
    const bool gzip = outPath.endsWith(QLatin1String(".gz"), Qt::CaseInsensitive);
    CsvWriter writer(outPath.isEmpty() ? 1 : outFile.fd(), outDelimiter, 0,
                     gzip ? CsvWriter::Output::Gzip : CsvWriter::Output::Plain);

    std::unique_ptr<ActionItem> item = op.build(&parameters);
    if (!item)
        return exit_status::Failed;
    // The pins read through feeds that keep what the hints need.
    RunHints hints(op.info, op.element);
    uint64_t readSerial = 0;
    std::unique_ptr<PinFeed> feeds[2];
    const std::string* paths[2] = {&options.arcs, &options.communities};
    TableSource* readers[2] = {arcs.get(), communities.get()};
    for (int pin = 0; pin < 2; ++pin) {
        if (!readers[pin])
            continue;
        TableSource* reader = readers[pin];
        const QString name = QString::fromStdString(*paths[pin]);
        feeds[pin] = std::make_unique<PinFeed>(
            reader, isRmatName(*paths[pin]) ? QStringLiteral("generated table '%1'").arg(name) : RunHints::tableName(name),
            [reader] { return reader->lineNumber(); }, &readSerial);
        hints.setPin(pin, feeds[pin].get());
    }
    if (feeds[0])
        feeds[0]->countWeights(parameterInForce(op.info, op.element, "w"));
    // Between the feeds and the pins: what --ids and --merge make of the
    // tables.
    IdsMode ids = IdsMode::Auto;
    parseIdsMode(options.ids, &ids);
    std::optional<MergeRule> merge;
    if (MergeRule rule; parseMergeRule(options.merge, &rule))
        merge = rule;
    std::string leadingZero;  // --ids auto read this cell's digits as a number
    if (ids == IdsMode::Auto && !merge && arcs) {
        const QString path = pathOption(options.arcs);
        if (RmatSpec spec; parseRmatSpec(options.arcs, &spec))
            ids = rmatIds(spec, arcFeedSetup(op.info, op.element));
        else
            ids = preScanIds(path, delimiter ? delimiter : delimiterForName(path), arcFeedSetup(op.info, op.element),
                             &parameters, &leadingZero);
    }
    InputPreparation prepared(ids, merge, op.info, op.element, arcs.get(), feeds[0].get(), communities.get(),
                              feeds[1].get(), &parameters);
    hints.setArcFeed(prepared.arcFeed());
    hints.setMerging(merge.has_value());
    // The summary counts the nodes as the operator writes them, before the
    // writer gives them back their identifiers.
    RunSummary summary(feeds[0].get(), feeds[1].get(), &writer);
    item->setOutputSink(&summary);

    // On a terminal: the run's progress, its bar (unless quiet) and what a
    // stop signal shows.
    ConsoleUI ui(options.quiet);
    ui.setRewriter(prepared.messages());
    ui.setFollower([&](int level, const QString& text) {
        summary.observe(level, text);
        return hints.hintFor(level, text);
    });
    std::unique_ptr<RunProgress> progress;
    std::unique_ptr<ProgressBar> bar;
    if (!options.layout && ::isatty(2) && logFormat() == LogFormat::Text) {
        progress = std::make_unique<RunProgress>(prepared.arcSource(), prepared.communitySource(), item.get(),
                                                 RunProgress::Clock::now());
        ui.setRunProgress(progress.get());
        ProgressBar::setRun(progress.get(), outPath.isEmpty() && ::isatty(1));
        signal_stop::setNotifier(ProgressBar::noticeStop);
        if (!options.quiet) {
            bar = std::make_unique<ProgressBar>(progress.get(), &item->liveness);
            ui.setProgressBar(bar.get());
        }
    }
    item->setInputSource(0, progress ? static_cast<RowSource*>(progress->arcs()) : prepared.arcSource());
    item->setInputSource(1, progress ? static_cast<RowSource*>(progress->communities()) : prepared.communitySource());

    signal_stop::setRun(&parameters);
    HostRunHooks hooks;
    hooks.bar = bar.get();
    hooks.progress = progress.get();
    hooks.afterFirstCall = [&] {
        summary.firstCallDone();
        prepared.attachOutput(writer, *item->getOutputRowForOutputPin(0));
        writer.writeHeader(*item->getOutputRowForOutputPin(0));
    };
    hooks.stopRequested = [&] { return writer.failed(); };
    hooks.stopAtLivenessPoint = endStoppedRun;
    RunOutcome outcome = runOperator(item.get(), &parameters, !options.layout, hooks);
    signal_stop::setRun(nullptr);
    if (bar) {
        bar->stop();
        ui.setProgressBar(nullptr);
    }
    if (progress) {
        signal_stop::setNotifier(nullptr);
        ProgressBar::setRun(nullptr);
        ui.setRunProgress(nullptr);
    }
    if (outcome == RunOutcome::Finished)
        writer.flush();
    item.reset();
    if (const ArcFeed* feed = prepared.arcFeed()) {
        summary.setMerged(feed->counts().merged, feed->counts().selfLoops);
        if (leadingZero.empty())
            leadingZero = feed->counts().leadingZero;
    }
    if (!options.layout) {
        for (const QString& warning : hints.repeatedColumns())
            ui.addLog(2, warning);
        if (!leadingZero.empty())
            ui.addLog(4, RunSummary::leadingZeroNote(leadingZero));
        ui.addLog(4, summary.line(signal_stop::received() != 0 ? RunOutcome::Stopped : outcome));
    }

    if (signal_stop::received() != 0 || outcome == RunOutcome::Stopped) {
        outFile.discard();
        reportStopped();
        return exit_status::Stopped;
    }
    if (outcome == RunOutcome::Failed) {
        outFile.discard();
        return exit_status::Failed;
    }
    if (writer.failed()) {
        outFile.discard();
        if (writer.errorNumber() == EPIPE && outPath.isEmpty())
            return 128 + 13;  // the reader of standard output went away, as with SIGPIPE
        printError(cannotWrite(outPath.isEmpty() ? QStringLiteral("standard output") : outPath, writer.errorNumber()));
        return exit_status::Failed;
    }
    if (!outPath.isEmpty() && !outFile.commit(&error)) {
        printError(error);
        return exit_status::Failed;
    }
    return exit_status::Ok;
}
