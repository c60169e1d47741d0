// sna edit OPERATOR [--doc FILE]: the operator's parameter editor in a
// window; Save writes the document. An existing document gives the starting
// values; a missing one starts from the defaults (and the --set overrides).
#include "app/commands/CommandOperator.h"
#include "app/commands/Commands.h"
#include "app/hosting/EditorWindow.h"
#include "app/hosting/OperatorSetup.h"
#include "app/hosting/PluginLoader.h"
#include "host/ActionItem.h"
#include "host/GlobalParameters.h"

#include <QFileInfo>
#include <QString>

#include <memory>

int editCommand(const GlobalOptions& global, const EditOptions& options)
{
    const QString docPath = QString::fromStdString(options.doc);
    const QString source = QFileInfo::exists(docPath) ? docPath : QString();
    CommandOperator op;
    if (const int status = op.open(global, options.op, source, options.sets))
        return status;
    if (const int status = op.checkCommunities(options.communities))
        return status;
    GlobalParameters parameters;
    std::unique_ptr<ActionItem> item = op.build(&parameters);
    if (!item)
        return exit_status::Failed;
    return showEditorWindow(item.get(), docPath, QString::fromStdString(options.arcs),
                            QString::fromStdString(options.communities));
}
