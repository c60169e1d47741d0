// The command line of sna (CLI11): the sub-commands, their options and help.
// Usage errors end with exit status 2, --help with 0. An allocation of the
// host or the application that fails (std::bad_alloc, or no memory for a
// thread) ends the command here the way the allocation stop ends the
// process: its line, titled "SNA", and exit status 99; the command's objects
// have removed their temporary files while the exception left them.
#include "app/commands/Commands.h"
#include "app/hosting/ConsoleUI.h"
#include "app/hosting/PluginLoader.h"
#include "graph/AllocationStop.h"
#include "sna_version.h"  // generated at build time

#include <QStringList>

#include <CLI/CLI.hpp>

#include <iostream>
#include <new>
#include <string>
#include <string_view>
#include <system_error>

namespace {

const char* const kExitStatus =
    "Exit status: 0 finished, 1 the run failed (its error is on stderr; no output file is "
    "written), 2 usage error, 99 out of memory, 130 stopped (SIGINT, SIGTERM or SIGHUP).";

void addOperatorOptions(CLI::App* command, OperatorOptions& options, bool docIsInput)
{
    command->add_option("OPERATOR", options.op,
                        "operator type name: NodeAnalysis, SignificanceLevel or Leadership "
                        "(any case; see: sna list)")
        ->required();
    if (docIsInput)
        command->add_option("--doc", options.doc,
                            "document (as written by 'sna save') whose element of this operator "
                            "type gives the parameters");
    command->add_option("--set", options.sets,
                        "NAME=VALUE: sets one parameter (an XML attribute, see: sna describe), "
                        "after the document's values; repeatable; booleans as 1, 0, true or false; "
                        "text in UTF-8 without control characters other than tab, newline and CR; "
                        "ncut from 1")
        ->expected(1)
        ->take_all();
}

// The first word of the command line that is neither an option nor the
// value of one of the top-level options: the command the user meant; empty
// when there is none.
std::string commandWord(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--plugin" || arg == "--log-format") {
            ++i;
            continue;
        }
        if (!arg.empty() && arg[0] != '-')
            return arg;
    }
    return std::string();
}

// The log format that a --log-format value names.
LogFormat logFormatNamed(std::string_view name) { return name == "json" ? LogFormat::Json : LogFormat::Text; }

// The log format the command line asks for, read before it is parsed (for
// the line of a command line that does not parse).
LogFormat logFormatIn(int argc, char** argv)
{
    LogFormat format = LogFormat::Text;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--log-format" && i + 1 < argc)
            format = logFormatNamed(argv[++i]);
        else if (arg.starts_with("--log-format="))
            format = logFormatNamed(arg.substr(13));
    }
    return format;
}

int dispatch(int argc, char** argv)
{
    CLI::App app{"sna: social-network analysis operators of the MorvelinSNA plug-in, run from the "
                 "command line over CSV tables.",
                 "sna"};
    app.footer(kExitStatus);
    app.require_subcommand(1);
    app.set_version_flag("--version", "sna " SNA_VERSION);
    GlobalOptions global;
    app.add_option("--plugin", global.plugin,
                   "plug-in module to load (default: $SNA_PLUGIN, else " +
                       PluginLoader::defaultPath().toStdString() + ")");
    std::string logFormatName = "text";
    app.add_option("--log-format", logFormatName,
                   "log lines on stderr: text (default), or json: one object per line with level (1 error, "
                   "4 progress), text and time (UTC)")
        ->check(CLI::IsMember({"text", "json"}));

    CLI::App* list = app.add_subcommand("list", "the operators: type number, type name, description, category, keywords");
    list->fallthrough();
    bool listJson = false;
    list->add_flag("--json", listJson, "one JSON array of the operators, for scripts");

    DescribeOptions describeOptions;
    CLI::App* describe = app.add_subcommand(
        "describe", "an operator's parameters (XML attribute, type, default, value, meaning) and output columns "
                    "(name, type, meaning)");
    describe->fallthrough();
    addOperatorOptions(describe, describeOptions, true);
    describe->add_flag("--json", describeOptions.json,
                       "one JSON object (operator, parameters, output columns), for scripts");

    RunOptions runOptions;
    CLI::App* run = app.add_subcommand(
        "run",
        "runs an operator: CSV arc table in (pin 0), CSV result table out.\n"
        "Input tables: first line the header; comma (tab for .tsv/.tab, or --delimiter); RFC 4180 "
        "quoting; CRLF and a UTF-8 BOM accepted; gzip-compressed input is read as is. '-' is standard "
        "input. Output: header of the output columns, one line per row; integers in decimal, doubles in "
        "their shortest exact form, always with a decimal point or an exponent (309.0, 0.5, 1e+22; nan, "
        "inf, -inf).");
    run->fallthrough();
    run->footer(kExitStatus);
    addOperatorOptions(run, runOptions, true);
    run->add_option("--arcs", runOptions.arcs,
                    "arc table for input pin 0 ('-': standard input; rmat:SCALE:EDGEFACTOR[:SEED]: an R-MAT "
                    "table generated on the fly, columns A,B,Weight, SCALE 1..28, seed 1 by default; a file "
                    "named rmat:... is ./rmat:...)");
    run->add_option("--communities", runOptions.communities,
                    "node/community table for input pin 1 (Leadership only; '-': standard input; "
                    "rmat:SCALE:EDGEFACTOR[:SEED]: the nodes of that generated table, columns A,Community, "
                    "community = identifier / 7000)");
    run->add_option("--out", runOptions.out,
                    "output file, replaced only when the run finished, never one of the run's input files "
                    "(default: standard output); tab-separated for .tsv/.tab (or --delimiter); gzip-compressed for .gz");
    run->add_option("--workdir", runOptions.workdir,
                    "directory of the spool files (default: a private directory under $TMPDIR or /tmp, "
                    "removed at the end)");
    run->add_option("--delimiter", runOptions.delimiter, "field delimiter of the input and output tables: one character or \\t");
    run->add_option("--ids", runOptions.ids,
                    "node identifiers of the tables: dense (any text; sna numbers them and writes them back), "
                    "plain (integers 0..maxNodeIdx, fed as they are) or auto (dense unless every identifier "
                    "is such an integer and they are not sparse)")
        ->check(CLI::IsMember({"auto", "dense", "plain"}))
        ->capture_default_str();
    run->add_option("--merge", runOptions.merge,
                    "one arc per node pair {A, B}: the weights of its rows summed in input order, their max, "
                    "their min, their count, or the first; self-loops are dropped")
        ->check(CLI::IsMember({"sum", "max", "min", "count", "first"}));
    run->add_flag("--layout", runOptions.layout,
                  "output layout only: the header and one row of zeros, no input read");
    run->add_flag("-q,--quiet", runOptions.quiet,
                  "hide progress lines and the run summary (errors and their hints are always shown)");

    OperatorOptions saveOptions;
    CLI::App* save = app.add_subcommand(
        "save", "writes a document holding the operator's element with its parameters (defaults and --set); "
                "an existing document keeps its other elements");
    save->fallthrough();
    addOperatorOptions(save, saveOptions, false);
    save->add_option("--doc", saveOptions.doc, "document file to write")->required();

    EditOptions editOptions;
    CLI::App* edit = app.add_subcommand(
        "edit", "the operator's parameter editor in a window; Save writes the document");
    edit->fallthrough();
    addOperatorOptions(edit, editOptions, true);
    edit->add_option("--arcs", editOptions.arcs, "arc table whose header columns the column chooser offers");
    edit->add_option("--communities", editOptions.communities,
                     "community table whose header columns the column chooser offers (Leadership)");
    edit->add_option("--delimiter", editOptions.delimiter, "field delimiter of the tables: one character or \\t");
    edit->add_option("--screenshot", editOptions.screenshot,
                     "renders the window into this PNG file, without a display, and ends");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // No command recognised: say which word was taken for one and which
        // commands there are.
        if (app.get_subcommands().empty() && e.get_exit_code() != 0) {
            QStringList names;
            for (const CLI::App* command : {list, describe, run, save, edit})
                names << QString::fromStdString(command->get_name());
            const std::string word = commandWord(argc, argv);
            const QString commands = names.join(QStringLiteral(", "));
            if (!word.empty()) {
                printError(QStringLiteral("sna: unknown command '%1' (commands: %2; see: sna --help)")
                               .arg(QString::fromStdString(word), commands));
                return exit_status::Usage;
            }
            if (dynamic_cast<const CLI::RequiredError*>(&e)) {
                printError(QStringLiteral("sna: a command is required (commands: %1; see: sna --help)").arg(commands));
                return exit_status::Usage;
            }
        }
        if (e.get_exit_code() == 0)
            return app.exit(e);
        // One line, in the log's format, as every other error.
        setLogFormat(logFormatIn(argc, argv));
        const std::vector<CLI::App*> commands = app.get_subcommands();
        const QString help = commands.empty() ? QStringLiteral("sna --help")
                                              : QStringLiteral("sna %1 --help")
                                                    .arg(QString::fromStdString(commands.front()->get_name()));
        printError(QStringLiteral("sna: %1 (see: %2)").arg(QString::fromStdString(e.what()), help));
        return exit_status::Usage;
    }

    setLogFormat(logFormatNamed(logFormatName));
    if (*list)
        return listCommand(global, listJson);
    if (*describe)
        return describeCommand(global, describeOptions);
    if (*run)
        return runCommand(global, runOptions);
    if (*save)
        return saveCommand(global, saveOptions);
    if (*edit)
        return editCommand(global, editOptions);
    return exit_status::Usage;
}

int outOfMemory()
{
    printAllocationStopLine(alloc_title::Graph);
    return exit_status::OutOfMemory;
}

}  // namespace

int runCommandLine(int argc, char** argv)
{
    try {
        return dispatch(argc, argv);
    } catch (const std::bad_alloc&) {
        return outOfMemory();
    } catch (const std::system_error& e) {
        // A thread that cannot start for want of memory.
        if (e.code() == std::errc::resource_unavailable_try_again || e.code() == std::errc::not_enough_memory)
            return outOfMemory();
        throw;
    }
}
