// The two entry points through which the host's plug-in loader finds the
// library, written out by hand with plain C linkage: the verification text
// that the host compares with its own, and the single plug-in instance,
// held by a guarded pointer that reads null once the host deleted the object.

#include "host/PluginVerification.h"
#include "plugin/MorvelinPluginSNA.h"

#include <QPointer>

namespace {
QPointer<QObject>& pluginInstance()
{
    static QPointer<QObject> instance;
    return instance;
}
}  // namespace

extern "C" Q_DECL_EXPORT const char* qt_plugin_query_verification_data()
{
    static const char data[] = SNA_PLUGIN_VERIFICATION_DATA;
    return data;
}

extern "C" Q_DECL_EXPORT QObject* qt_plugin_instance()
{
    QPointer<QObject>& instance = pluginInstance();
    if (!instance)
        instance = new MorvelinPluginSNA;
    return instance;
}
