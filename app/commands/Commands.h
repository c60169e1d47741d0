#pragma once
// The sub-commands of sna. Each returns the process exit status:
// 0 finished, 1 the run failed (its error line is on stderr), 2 a usage
// error, 130 stopped by a signal (SIGINT or SIGTERM).

#include <string>
#include <vector>

namespace exit_status {
inline constexpr int Ok = 0;
inline constexpr int Failed = 1;
inline constexpr int Usage = 2;
inline constexpr int Stopped = 130;  // SIGINT or SIGTERM, as after Ctrl-C
}  // namespace exit_status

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
    std::string delimiter;
    bool layout = false;
    bool quiet = false;
};

int listCommand(const GlobalOptions& global);
int describeCommand(const GlobalOptions& global, const OperatorOptions& options);
int runCommand(const GlobalOptions& global, const RunOptions& options);
int saveCommand(const GlobalOptions& global, const OperatorOptions& options);
struct EditOptions : OperatorOptions {
    std::string arcs;         // header columns offered for pin 0
    std::string communities;  // and for pin 1
};
int editCommand(const GlobalOptions& global, const EditOptions& options);

// Loads the plug-in; prints the error and returns false when it cannot.
class PluginLoader;
bool loadPlugin(const GlobalOptions& global, PluginLoader& loader);
// One line on stderr.
void printError(const class QString& line);

// Parses the command line and runs the sub-command.
int runCommandLine(int argc, char** argv);
