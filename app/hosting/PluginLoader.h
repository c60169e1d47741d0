#pragma once
// PluginLoader: loads the plug-in module the way the host does. The library
// is opened at run time (dlopen; the application never links the plug-in's
// code), its verification text (qt_plugin_query_verification_data) must equal
// the host's own, its instance (qt_plugin_instance) is cast to the host's
// interface "MorvelinPluginInterface/1.0" through the meta-object system, and
// operators are then created by type number. The operators' parameters come
// from the module's parameter query (sna_operator_parameters,
// plugin/ParameterQuery.h), an entry point that the host does not call.
//
// Where the module is: the --plugin option, else the SNA_PLUGIN environment
// variable, else the module beside the executable: ../lib/sna/plugins/ in an
// installed tree, ../plugins/ in the build tree.

#include "plugin/ParameterQuery.h"

#include <QString>

#include <span>

class ActionItem;
class MorvelinPluginInterface;
class QObject;

class PluginLoader {
public:
    PluginLoader() = default;
    ~PluginLoader();
    PluginLoader(const PluginLoader&) = delete;
    PluginLoader& operator=(const PluginLoader&) = delete;

    // The module path: the explicit one, SNA_PLUGIN, or the default.
    static QString resolvePath(const QString& explicitPath);
    static QString defaultPath();

    // False with *error set (one line) when the module cannot be used.
    bool load(const QString& path, QString* error);

    // A new operator of the type, owned by the caller; null for an unknown
    // type.
    ActionItem* create(int type) const;

    // The parameters of the type in their listing order; empty for an
    // unknown type. Valid while the module is loaded.
    std::span<const SnaParameter> parameters(int type) const;
    // Every output column the type's row can hold, in the row's order
    // (sna_operator_columns); empty for an unknown type or a module without
    // the query. Valid while the module is loaded.
    std::span<const SnaColumn> columns(int type) const;

private:
    void* handle_ = nullptr;
    QObject* instance_ = nullptr;
    MorvelinPluginInterface* interface_ = nullptr;
    const SnaParameter* (*parameterQuery_)(int type, int* count) = nullptr;
    const SnaColumn* (*columnQuery_)(int type, int* count) = nullptr;
};
