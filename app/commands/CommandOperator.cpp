#include "app/commands/CommandOperator.h"

#include "app/commands/Commands.h"
#include "app/hosting/ConsoleUI.h"
#include "host/ActionItem.h"

bool loadPlugin(const GlobalOptions& global, PluginLoader& loader)
{
    QString error;
    if (!loader.load(PluginLoader::resolvePath(QString::fromStdString(global.plugin)), &error)) {
        printError(error);
        return false;
    }
    return true;
}

int CommandOperator::open(const GlobalOptions& global, const std::string& name, const QString& docPath,
                          const std::vector<std::string>& sets)
{
    if (!loadPlugin(global, loader))
        return exit_status::Failed;
    QString error;
    if (!setup.resolve(QString::fromStdString(name), docPath, sets, &info, &element, &error)) {
        printError(error);
        return exit_status::Usage;
    }
    for (const QString& warning : OperatorSetup::valueWarnings(info, element))
        printError(warning);
    return 0;
}

int CommandOperator::checkCommunities(const std::string& communities) const
{
    if (communities.empty() || info.typeName == QLatin1String("Leadership"))
        return 0;
    printError(QStringLiteral("sna: --communities is accepted only by Leadership, not by %1").arg(info.typeName));
    return exit_status::Usage;
}

std::unique_ptr<ActionItem> CommandOperator::build(GlobalParameters* parameters) const
{
    QString error;
    std::unique_ptr<ActionItem> item(setup.build(info, element, parameters, &error));
    if (!item)
        printError(error);
    return item;
}
