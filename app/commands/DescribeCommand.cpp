// sna describe OPERATOR: its parameters (attribute, type, default, the value
// in force with --doc/--set, meaning) and its output columns, found by a
// layout-only run.
#include "app/commands/CommandOperator.h"
#include "app/commands/Commands.h"
#include "app/hosting/ConsoleUI.h"
#include "app/hosting/HostRun.h"
#include "app/hosting/OperatorSetup.h"
#include "app/hosting/PluginLoader.h"
#include "host/ActionItem.h"
#include "host/GlobalParameters.h"

#include <QString>

#include <cstdio>
#include <memory>

namespace {

// Keeps the layout of the one row of a layout-only run.
class LayoutSink : public RowSink {
public:
    void rowReady(const OneRow& row) override
    {
        names.clear();
        codes.clear();
        for (int i = 0; i < row.numberOfColumns(); ++i) {
            names << row.colName(i);
            codes.push_back(row.metaType(i).code);
        }
    }
    QStringList names;
    std::vector<int> codes;
};

QString typeOfColumn(int code)
{
    if (code == MetaInfo::Key)
        return QStringLiteral("integer key (type 75)");
    if (code == MetaInfo::Double)
        return QStringLiteral("double (type 70)");
    return QStringLiteral("type %1").arg(code);
}

}  // namespace

int describeCommand(const GlobalOptions& global, const OperatorOptions& options)
{
    CommandOperator op;
    if (const int status = op.open(global, options.op, pathOption(options.doc), options.sets))
        return status;
    GlobalParameters parameters;
    std::unique_ptr<ActionItem> item = op.build(&parameters);
    if (!item)
        return exit_status::Failed;

    QString text = QStringLiteral("%1 (type %2): %3\n").arg(op.info.typeName).arg(op.info.type).arg(op.info.description);
    text += QStringLiteral("category: %1\n\n").arg(op.info.categories.join(QStringLiteral(", ")));
    text += QStringLiteral("Parameters (XML attributes; change with --set NAME=VALUE):\n");
    // The values in force: read back from the operator's own XML form.
    const XMLNode saved = XMLNode::parseString(OperatorSetup::documentText(item.get()));
    XMLNode own;
    for (int i = 0; i < saved.nChildNode(); ++i)
        own = saved.getChildNode(i);
    text += QStringLiteral("  %1 %2 %3 %4 %5\n")
                .arg(QStringLiteral("attribute"), -31)
                .arg(QStringLiteral("type"), -24)
                .arg(QStringLiteral("default"), -10)
                .arg(QStringLiteral("value"), -10)
                .arg(QStringLiteral("meaning"));
    for (const SnaParameter& p : op.info.parameters) {
        const auto value = own.getAttribute(p.attribute);
        QString shown = value ? *value : QString::fromLatin1(p.defaultText);
        if (p.kind == SNA_PARAMETER_BOOL && value)
            shown = *value == QLatin1String("0") ? QStringLiteral("false") : QStringLiteral("true");
        text += QStringLiteral("  %1 %2 %3 %4 %5\n")
                    .arg(QString::fromLatin1(p.attribute), -31)
                    .arg(QString::fromLatin1(OperatorSetup::kindName(p.kind)), -24)
                    .arg(QString::fromLatin1(p.defaultText), -10)
                    .arg(shown, -10)
                    .arg(QString::fromLatin1(p.meaning));
    }

    // Output columns: a layout-only run with these parameters.
    LayoutSink sink;
    item->setOutputSink(&sink);
    RunOutcome outcome;
    QStringList log;
    {
        ConsoleUI keep(false, true);
        outcome = runOperator(item.get(), &parameters, false, {});
        log = keep.kept();
    }
    text += QStringLiteral("\nOutput columns (pin 0):\n");
    if (outcome == RunOutcome::Finished && !sink.names.isEmpty()) {
        for (size_t i = 0; i < sink.codes.size(); ++i)
            text += QStringLiteral("  %1 %2\n").arg(sink.names[qsizetype(i)], -31).arg(typeOfColumn(sink.codes[i]));
    } else {
        text += QStringLiteral("  none with these parameters: %1\n")
                    .arg(log.isEmpty() ? QStringLiteral("the layout run failed") : log.join(QStringLiteral(" ")));
    }
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    return exit_status::Ok;
}
