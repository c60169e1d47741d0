#pragma once
// What every command that names an operator starts from: the plug-in
// loaded, the operator's type found and its parameter element built from
// the document and the --set overrides.

#include "app/hosting/OperatorSetup.h"
#include "app/hosting/PluginLoader.h"

#include <memory>
#include <string>
#include <vector>

struct GlobalOptions;

// Loads the plug-in that --plugin, SNA_PLUGIN or the default names; prints
// the error and returns false when it cannot.
bool loadPlugin(const GlobalOptions& global, PluginLoader& loader);

struct CommandOperator {
    PluginLoader loader;
    OperatorSetup setup{loader};
    OperatorInfo info;
    XMLNode element;

    // 0 when ready; otherwise the exit status, after the error line.
    int open(const GlobalOptions& global, const std::string& name, const QString& docPath,
             const std::vector<std::string>& sets);
    // 0 when the operator takes a community table (Leadership) or none is
    // given; otherwise the usage status, after the error line.
    int checkCommunities(const std::string& communities) const;
    // The operator, made by createFromXML from the element with the run's
    // parameters; null after the error line.
    std::unique_ptr<ActionItem> build(GlobalParameters* parameters) const;
};
