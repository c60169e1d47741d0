// sna describe OPERATOR: its parameters (attribute, type, default, the value
// in force with --doc/--set, meaning) and its output columns (name, type in
// words, meaning), the columns found by a layout-only run and explained by
// the plug-in's column query. Two aligned tables whose last column wraps;
// --json gives the same as one JSON object.
#include "app/commands/CommandOperator.h"
#include "app/commands/Commands.h"
#include "app/commands/JsonOutput.h"
#include "app/hosting/ConsoleUI.h"
#include "app/hosting/Hints.h"
#include "app/hosting/HostRun.h"
#include "app/hosting/InputPreparation.h"
#include "app/hosting/OperatorSetup.h"
#include "app/hosting/PluginLoader.h"
#include "host/ActionItem.h"
#include "host/GlobalParameters.h"

#include <QJsonArray>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// The width the tables keep to, their last column wrapped at blanks.
constexpr qsizetype kTableWidth = 100;
constexpr qsizetype kNarrowestLast = 30;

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

// The rows as a table indented by two blanks: every column but the last
// padded to its widest cell, the last wrapped at blanks so that lines keep
// within kTableWidth where they can.
QString alignedTable(const std::vector<QStringList>& rows)
{
    std::vector<qsizetype> widths;
    for (const QStringList& row : rows)
        for (qsizetype c = 0; c + 1 < row.size(); ++c) {
            if (size_t(c) >= widths.size())
                widths.push_back(0);
            widths[size_t(c)] = std::max(widths[size_t(c)], row[c].size());
        }
    qsizetype indent = 2;
    for (qsizetype w : widths)
        indent += w + 1;
    const qsizetype room = std::max(kNarrowestLast, kTableWidth - indent);
    QString text;
    for (const QStringList& row : rows) {
        QString line = QStringLiteral("  ");
        for (qsizetype c = 0; c + 1 < row.size(); ++c)
            line += row[c].leftJustified(widths[size_t(c)]) + QLatin1Char(' ');
        QString part;
        for (const QString& word : row.last().split(QLatin1Char(' '))) {
            if (!part.isEmpty() && part.size() + 1 + word.size() > room) {
                text += line + part + QLatin1Char('\n');
                line = QString(indent, QLatin1Char(' '));
                part.clear();
            }
            part += (part.isEmpty() ? QString() : QStringLiteral(" ")) + word;
        }
        text += line + part + QLatin1Char('\n');
    }
    return text;
}

// The plug-in's first entry after `from` of the output column named so,
// with the parameters' values in force naming the columns that a parameter
// names; null when there is none (then the column is not one of the
// plug-in's own). The row's columns come in the entries' order, so each
// search starts after the entry found last (two columns may share a name).
const SnaColumn* findColumn(const OperatorInfo& info, const XMLNode& own, const QString& name, size_t from)
{
    for (const SnaColumn& column : info.columns.subspan(std::min(from, info.columns.size()))) {
        QString entryName = QString::fromLatin1(column.name ? column.name : "");
        if (column.parameter) {
            const SnaParameter* p = OperatorSetup::findParameter(info, QLatin1String(column.parameter));
            entryName = own.getAttribute(column.parameter).value_or(QLatin1String(p ? p->defaultText : ""));
        }
        if (entryName == name)
            return &column;
    }
    return nullptr;
}

}  // namespace

int describeCommand(const GlobalOptions& global, const DescribeOptions& options)
{
    CommandOperator op;
    if (const int status = op.open(global, options.op, pathOption(options.doc), options.sets))
        return status;
    GlobalParameters parameters;
    std::unique_ptr<ActionItem> item = op.build(&parameters);
    if (!item)
        return exit_status::Failed;

    // The values in force: read back from the operator's own XML form.
    const XMLNode saved = XMLNode::parseString(OperatorSetup::documentText(item.get()));
    XMLNode own;
    for (int i = 0; i < saved.nChildNode(); ++i)
        own = saved.getChildNode(i);
    std::vector<QStringList> parameterRows = {
        {QStringLiteral("attribute"), QStringLiteral("type"), QStringLiteral("default"), QStringLiteral("value"),
         QStringLiteral("meaning")}};
    QJsonArray parameterList;
    for (const SnaParameter& p : op.info.parameters) {
        const auto value = own.getAttribute(p.attribute);
        QString shown = value ? *value : QString::fromLatin1(p.defaultText);
        if (p.kind == SNA_PARAMETER_BOOL && value)
            shown = *value == QLatin1String("0") ? QStringLiteral("false") : QStringLiteral("true");
        parameterRows.push_back({QString::fromLatin1(p.attribute), QString::fromLatin1(OperatorSetup::kindName(p.kind)),
                                 QString::fromLatin1(p.defaultText), shown, QString::fromLatin1(p.meaning)});
        QJsonObject entry = {{QStringLiteral("attribute"), parameterRows.back()[0]},
                             {QStringLiteral("type"), parameterRows.back()[1]},
                             {QStringLiteral("default"), parameterRows.back()[2]},
                             {QStringLiteral("value"), shown},
                             {QStringLiteral("meaning"), parameterRows.back()[4]}};
        if (p.hasRange)
            entry.insert(QStringLiteral("range"), QJsonArray{p.minimum, p.maximum});
        parameterList.append(entry);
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
    // The hints a run would give its messages.
    QStringList hintLines;
    const RunHints hints(op.info, op.element);
    for (const QString& line : log)
        if (const QString hint = hints.hintFor(1, line + QLatin1Char('\n')); !hint.isEmpty())
            hintLines << hint;
    std::vector<QStringList> columnRows = {{QStringLiteral("column"), QStringLiteral("type"), QStringLiteral("meaning")}};
    QJsonArray columnList;
    QString noColumns;
    if (outcome == RunOutcome::Finished && !sink.names.isEmpty()) {
        size_t next = 0;
        for (size_t i = 0; i < sink.codes.size(); ++i) {
            const QString& name = sink.names[qsizetype(i)];
            const SnaColumn* column = findColumn(op.info, own, name, next);
            if (column)
                next = size_t(column - op.info.columns.data()) + 1;
            const QString type = column ? QString::fromLatin1(column->typeText) : typeOfColumn(sink.codes[i]);
            const QString meaning = column ? QString::fromUtf8(column->meaning) : QString();
            columnRows.push_back({name, type, meaning});
            columnList.append(QJsonObject{{QStringLiteral("name"), name},
                                          {QStringLiteral("typeCode"), sink.codes[i]},
                                          {QStringLiteral("type"), type},
                                          {QStringLiteral("meaning"), meaning}});
        }
    }
    // The node columns, which a run that numbers the identifiers itself
    // writes with the table's own identifiers.
    QStringList nodeColumns;
    if (outcome == RunOutcome::Finished)
        for (qsizetype c = 0; c < std::min<qsizetype>(outputNodeColumns(op.info.typeName), sink.names.size()); ++c)
            if (sink.codes[size_t(c)] == MetaInfo::Key)
                nodeColumns << sink.names[c];
    if (outcome != RunOutcome::Finished || sink.names.isEmpty()) {
        noColumns = log.isEmpty() ? QStringLiteral("the layout run failed") : log.join(QStringLiteral(" "));
    }

    if (options.json) {
        QJsonObject object = operatorObject(op.info);
        object.insert(QStringLiteral("parameters"), parameterList);
        object.insert(QStringLiteral("columns"), columnList);
        if (!nodeColumns.isEmpty())
            object.insert(QStringLiteral("nodeColumns"), QJsonArray::fromStringList(nodeColumns));
        if (!noColumns.isEmpty())
            object.insert(QStringLiteral("noColumns"), noColumns);
        if (!noColumns.isEmpty() && !hintLines.isEmpty())
            object.insert(QStringLiteral("noColumnsHint"), hintLines.join(QLatin1Char(' ')));
        printJson(QJsonDocument(object));
        return exit_status::Ok;
    }
    QString text = QStringLiteral("%1 (type %2): %3\n").arg(op.info.typeName).arg(op.info.type).arg(op.info.description);
    text += QStringLiteral("category: %1\n\n").arg(op.info.categories.join(QStringLiteral(", ")));
    text += QStringLiteral("Parameters (XML attributes; change with --set NAME=VALUE):\n");
    text += alignedTable(parameterRows);
    text += QStringLiteral("\nOutput columns (pin 0; integers in decimal, floating point always with a decimal "
                           "point or an exponent):\n");
    if (noColumns.isEmpty())
        text += alignedTable(columnRows);
    if (noColumns.isEmpty() && !nodeColumns.isEmpty())
        text += QLatin1Char('\n') + alignedTable({{QStringLiteral("With --ids dense, or auto when sna numbers the identifiers, %1 %2 the "
                                              "table's own identifiers, as they are written there (see: sna run "
                                              "--help).")
                                   .arg(QLatin1Char('\'') + nodeColumns.join(QStringLiteral("' and '")) +
                                            QLatin1Char('\''),
                                        nodeColumns.size() == 1 ? QStringLiteral("holds") : QStringLiteral("hold"))}});
    else if (!noColumns.isEmpty())
        text += QStringLiteral("  none with these parameters: %1\n").arg(noColumns);
    if (!noColumns.isEmpty())
        for (const QString& hint : hintLines)
            text += QStringLiteral("  %1\n").arg(hint);
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    return exit_status::Ok;
}
