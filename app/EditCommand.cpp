// sna edit OPERATOR [--doc FILE]: the operator's parameter editor in a
// window; Save writes the document. An existing document gives the starting
// values; a missing one starts from the defaults (and the --set overrides).
#include "app/Commands.h"
#include "app/EditorWindow.h"
#include "app/OperatorSetup.h"
#include "app/PluginLoader.h"
#include "host/ActionItem.h"
#include "host/GlobalParameters.h"

#include <QFileInfo>
#include <QString>

#include <memory>

int editCommand(const GlobalOptions& global, const EditOptions& options)
{
    PluginLoader loader;
    if (!loadPlugin(global, loader))
        return exit_status::Failed;
    OperatorSetup setup(loader);
    OperatorInfo info;
    XMLNode element;
    QString error;
    const QString docPath = QString::fromStdString(options.doc);
    const QString source = QFileInfo::exists(docPath) ? docPath : QString();
    if (!setup.resolve(QString::fromStdString(options.op), source, options.sets, &info, &element, &error)) {
        printError(error);
        return exit_status::Usage;
    }
    if (!options.communities.empty() && info.typeName != QLatin1String("Leadership")) {
        printError(QStringLiteral("sna: --communities is accepted only by Leadership, not by %1").arg(info.typeName));
        return exit_status::Usage;
    }
    GlobalParameters parameters;
    std::unique_ptr<ActionItem> item(setup.build(info, element, &parameters, &error));
    if (!item) {
        printError(error);
        return exit_status::Failed;
    }
    return showEditorWindow(item.get(), docPath, QString::fromStdString(options.arcs),
                            QString::fromStdString(options.communities));
}
