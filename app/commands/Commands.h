#pragma once
// The sub-commands of sna and their options. Each returns the process exit
// status (app/process/ExitStatus.h).

#include "app/process/ExitStatus.h"
#include "host/FileName.h"

#include <QString>

#include <optional>
#include <string>
#include <vector>

struct GlobalOptions {
    std::string plugin;  // module path; empty: SNA_PLUGIN or the default
};

struct OperatorOptions {
    std::string op;
    std::string doc;
    std::vector<std::string> sets;
};

struct RunOptions : OperatorOptions {
    std::string arcs;
    std::string communities;
    std::string out;
    std::string workdir;
    std::optional<std::string> delimiter;  // unset: by file name
    std::string ids = "auto";  // auto, dense or plain
    std::string merge;         // empty, or sum, max, min, count, first
    bool layout = false;
    bool quiet = false;
};

struct DescribeOptions : OperatorOptions {
    bool json = false;
};

// json: one JSON document on standard output instead of the text.
int listCommand(const GlobalOptions& global, bool json);
int describeCommand(const GlobalOptions& global, const DescribeOptions& options);
int runCommand(const GlobalOptions& global, const RunOptions& options);
int saveCommand(const GlobalOptions& global, const OperatorOptions& options);
struct EditOptions : OperatorOptions {
    std::string arcs;         // header columns offered for pin 0
    std::string communities;  // and for pin 1
    std::optional<std::string> delimiter;  // of both tables; unset: by file name
    std::string screenshot;   // PNG file to render the window into
};
int editCommand(const GlobalOptions& global, const EditOptions& options);

// A file name given on the command line: its bytes as they are, whatever
// their encoding (host/FileName.h).
inline QString pathOption(const std::string& bytes) { return fileNameText(QByteArray::fromStdString(bytes)); }

// Parses the command line and runs the sub-command.
int runCommandLine(int argc, char** argv);
