// sna list: the plug-in's operators with type number, type name,
// description, category and keywords; --json: the same as one JSON array.
#include "app/commands/CommandOperator.h"
#include "app/commands/Commands.h"
#include "app/commands/JsonOutput.h"
#include "app/hosting/OperatorSetup.h"
#include "app/hosting/PluginLoader.h"

#include <QJsonArray>
#include <QString>

#include <cstdio>

int listCommand(const GlobalOptions& global, bool json)
{
    PluginLoader loader;
    if (!loadPlugin(global, loader))
        return exit_status::Failed;
    const std::vector<OperatorInfo> operators = OperatorSetup(loader).operators();
    if (json) {
        QJsonArray list;
        for (const OperatorInfo& info : operators)
            list.append(operatorObject(info));
        printJson(QJsonDocument(list));
        return exit_status::Ok;
    }
    QString text;
    for (const OperatorInfo& info : operators) {
        text += QStringLiteral("%1  %2  %3\n").arg(info.type).arg(info.typeName, -18).arg(info.description);
        text += QStringLiteral("   category: %1\n").arg(info.categories.join(QStringLiteral(", ")));
        text += QStringLiteral("   keywords: %1\n").arg(info.keywords.join(QStringLiteral(", ")));
    }
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    return exit_status::Ok;
}
