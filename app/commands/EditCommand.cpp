// sna edit OPERATOR [--doc FILE]: the operator's parameter editor in a
// window; Save writes the document. An existing document gives the starting
// values; a missing one starts from the defaults (and the --set overrides).
// The tables' header columns are read as run reads them (the same reader,
// delimiter by file name or --delimiter).
#include "app/commands/CommandOperator.h"
#include "app/commands/Commands.h"
#include "app/hosting/ConsoleUI.h"
#include "app/hosting/EditorWindow.h"
#include "app/hosting/OperatorSetup.h"
#include "app/hosting/PluginLoader.h"
#include "app/process/ExitCleanup.h"
#include "app/process/SignalStop.h"
#include "app/table/Delimiter.h"
#include "host/ActionItem.h"
#include "host/FileName.h"
#include "host/GlobalParameters.h"

#include <QString>

#include <memory>

#include <sys/stat.h>

int editCommand(const GlobalOptions& global, const EditOptions& options)
{
    exit_cleanup::install();  // a save's temporary file goes however sna ends
    signal_stop::install(nullptr);  // a stop signal ends the window with 130, as a run
    EditorWindowOptions window;
    if (options.delimiter && !parseDelimiter(*options.delimiter, &window.delimiter)) {
        printError(delimiterError(*options.delimiter));
        return exit_status::Usage;
    }
    const QString docPath = pathOption(options.doc);
    struct stat st {};
    const QString source = ::stat(fileNameBytes(docPath).constData(), &st) == 0 ? docPath : QString();
    CommandOperator op;
    if (const int status = op.open(global, options.op, source, options.sets))
        return status;
    if (const int status = op.checkCommunities(options.communities))
        return status;
    GlobalParameters parameters;
    std::unique_ptr<ActionItem> item = op.build(&parameters);
    if (!item)
        return exit_status::Failed;
    window.arcs = pathOption(options.arcs);
    window.communities = pathOption(options.communities);
    window.screenshot = pathOption(options.screenshot);
    window.parameters = op.info.parameters;
    return showEditorWindow(item.get(), docPath, window);
}
