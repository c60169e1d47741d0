#include "app/hosting/PluginLoader.h"

#include "host/MorvelinPluginInterface.h"
#include "host/PluginVerification.h"

#include <QFileInfo>
#include <QObject>

#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include <unistd.h>

#ifndef SNA_PLUGIN_FILE
#define SNA_PLUGIN_FILE "libMorvelinSNA.so"
#endif
// The plug-in folder of an installed tree, relative to the executable's.
#ifndef SNA_PLUGIN_INSTALL_DIR
#define SNA_PLUGIN_INSTALL_DIR "../lib/sna/plugins"
#endif

PluginLoader::~PluginLoader()
{
    // The plug-in object is the host's to delete; the library stays loaded
    // until the process ends, as the operators' code lives in it.
    delete instance_;
}

QString PluginLoader::defaultPath()
{
    char exe[4096];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    QString dir = QStringLiteral(".");
    if (n > 0) {
        exe[n] = '\0';
        dir = QFileInfo(QString::fromLocal8Bit(exe)).absolutePath();
    }
    // Installed: <prefix>/bin/sna and <prefix>/lib/sna/plugins/; in the
    // build tree: <build>/app/sna and <build>/plugins/.
    const QFileInfo installed(dir + QStringLiteral("/" SNA_PLUGIN_INSTALL_DIR "/" SNA_PLUGIN_FILE));
    if (installed.exists())
        return installed.absoluteFilePath();
    return QFileInfo(dir + QStringLiteral("/../plugins/") + QStringLiteral(SNA_PLUGIN_FILE)).absoluteFilePath();
}

QString PluginLoader::resolvePath(const QString& explicitPath)
{
    if (!explicitPath.isEmpty())
        return explicitPath;
    const char* env = std::getenv("SNA_PLUGIN");
    if (env && *env)
        return QString::fromLocal8Bit(env);
    return defaultPath();
}

bool PluginLoader::load(const QString& path, QString* error)
{
    using QueryFn = const char* (*)();
    using InstanceFn = QObject* (*)();
    const QByteArray file = path.toLocal8Bit();
    handle_ = ::dlopen(file.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* why = ::dlerror();
        *error = QStringLiteral("sna: cannot load the plug-in '%1': %2").arg(path, QString::fromLocal8Bit(why ? why : "unknown error"));
        return false;
    }
    auto query = reinterpret_cast<QueryFn>(::dlsym(handle_, "qt_plugin_query_verification_data"));
    auto instance = reinterpret_cast<InstanceFn>(::dlsym(handle_, "qt_plugin_instance"));
    if (!query || !instance) {
        *error = QStringLiteral("sna: '%1' is not a plug-in (no Qt plug-in entry points)").arg(path);
        return false;
    }
    const char* data = query();
    if (!data || std::strcmp(data, SNA_PLUGIN_VERIFICATION_DATA) != 0) {
        QString theirs = QString::fromLatin1(data ? data : "");
        theirs.replace(QLatin1Char('\n'), QLatin1String("; "));
        *error = QStringLiteral("sna: the plug-in '%1' was built for another Qt (%2)").arg(path, theirs);
        return false;
    }
    parameterQuery_ = reinterpret_cast<decltype(parameterQuery_)>(::dlsym(handle_, SNA_PARAMETER_QUERY));
    if (!parameterQuery_) {
        *error = QStringLiteral("sna: the plug-in '%1' does not describe its parameters (no %2)")
                     .arg(path, QStringLiteral(SNA_PARAMETER_QUERY));
        return false;
    }
    columnQuery_ = reinterpret_cast<decltype(columnQuery_)>(::dlsym(handle_, SNA_COLUMN_QUERY));
    instance_ = instance();
    interface_ = instance_ ? qobject_cast<MorvelinPluginInterface*>(instance_) : nullptr;
    if (!interface_) {
        *error = QStringLiteral("sna: the plug-in '%1' does not offer the interface %2")
                     .arg(path, QStringLiteral(MorvelinPluginInterface_iid));
        return false;
    }
    return true;
}

ActionItem* PluginLoader::create(int type) const
{
    return interface_ ? interface_->createActionItem(type, 0) : nullptr;
}

std::span<const SnaParameter> PluginLoader::parameters(int type) const
{
    int count = 0;
    const SnaParameter* list = parameterQuery_ ? parameterQuery_(type, &count) : nullptr;
    return list ? std::span<const SnaParameter>(list, size_t(count)) : std::span<const SnaParameter>();
}

std::span<const SnaColumn> PluginLoader::columns(int type) const
{
    int count = 0;
    const SnaColumn* list = columnQuery_ ? columnQuery_(type, &count) : nullptr;
    return list ? std::span<const SnaColumn>(list, size_t(count)) : std::span<const SnaColumn>();
}
