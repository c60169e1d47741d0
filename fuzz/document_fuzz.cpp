// Fuzzes the document reader with the parameter checks: the input is a
// document file, read for each of the plug-in's three operator types the
// way `sna run --doc` reads it (well-formedness, the operator's element,
// each parameter value checked against its kind). A document accepted for a
// type builds the operator through the plug-in's createFromXML; the
// document its saveXML writes must be accepted again and give the same
// document (a saved document reads back as it was saved).
#include "app/hosting/OperatorSetup.h"
#include "app/hosting/PluginLoader.h"
#include "fuzz/FuzzSupport.h"
#include "host/ActionItem.h"
#include "host/GlobalParameters.h"

#include <QByteArray>

#include <memory>
#include <vector>

namespace {

struct Plugin {
    PluginLoader loader;
    std::unique_ptr<OperatorSetup> setup;
    std::vector<OperatorInfo> operators;
    Plugin()
    {
        QString error;
        if (!loader.load(QStringLiteral(SNA_FUZZ_PLUGIN_PATH), &error))
            fuzz::fault("cannot load the plug-in", error);
        setup = std::make_unique<OperatorSetup>(loader);
        operators = setup->operators();
        fuzz::check(operators.size() == size_t(OperatorSetup::TypeCount), "operator types");
    }
};

// The saved document of the operator that the document at path gives, or
// an empty text when the document is refused for that type.
QByteArray savedDocument(Plugin& plugin, const OperatorInfo& info, const QString& path)
{
    XMLNode element;
    QString error;
    if (!plugin.setup->parameterElement(info, path, {}, &element, &error)) {
        fuzz::check(!error.isEmpty(), "a refusal without a message");
        return QByteArray();
    }
    GlobalParameters parameters(fuzz::privateDir());
    std::unique_ptr<ActionItem> item(plugin.setup->build(info, element, &parameters, &error));
    fuzz::check(item != nullptr, "an accepted document builds no operator", error);
    const QByteArray text = OperatorSetup::documentText(item.get()).toUtf8();
    fuzz::check(!text.isEmpty(), "an empty saved document");
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static fuzz::KeptLog log;
    static Plugin plugin;
    const QString input = fuzz::privateDir() + QStringLiteral("/input.xml");
    const QString saved = fuzz::privateDir() + QStringLiteral("/saved.xml");
    fuzz::writeFile(input, data, size);
    for (const OperatorInfo& info : plugin.operators) {
        const QByteArray first = savedDocument(plugin, info, input);
        if (first.isEmpty())
            continue;
        fuzz::writeFile(saved, reinterpret_cast<const uint8_t*>(first.constData()), size_t(first.size()));
        const QByteArray second = savedDocument(plugin, info, saved);
        fuzz::check(second == first, "a saved document does not read back as saved",
                    QString::fromUtf8(first) + QStringLiteral(" / ") + QString::fromUtf8(second));
    }
    log.clear();
    return 0;
}
