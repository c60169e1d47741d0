// sna list: the plug-in's operators with type number, type name,
// description, category and keywords.
#include "app/commands/CommandOperator.h"
#include "app/commands/Commands.h"
#include "app/hosting/OperatorSetup.h"
#include "app/hosting/PluginLoader.h"

#include <QString>

#include <cstdio>

int listCommand(const GlobalOptions& global)
{
    PluginLoader loader;
    if (!loadPlugin(global, loader))
        return exit_status::Failed;
    QString text;
    for (const OperatorInfo& info : OperatorSetup(loader).operators()) {
        text += QStringLiteral("%1  %2  %3\n").arg(info.type).arg(info.typeName, -18).arg(info.description);
        text += QStringLiteral("   category: %1\n").arg(info.categories.join(QStringLiteral(", ")));
        text += QStringLiteral("   keywords: %1\n").arg(info.keywords.join(QStringLiteral(", ")));
    }
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    return exit_status::Ok;
}
