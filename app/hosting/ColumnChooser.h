#pragma once
// The host's column chooser, as the editor window shows it for a column
// button: an editable list of the columns that the table attached to the
// input pin offers. Completion is case-sensitive, so that a typed name that
// is a column ("w") is never completed into another one ("Weight"). A
// current name that the table lacks stays in the list, marked (in italics,
// with a tool tip) and named under the label. With no table for the pin the
// user types the name.

#include <QString>
#include <QStringList>

class QWidget;

// The columns of the table attached to an input pin; tableName names the
// table in the chooser's texts. No columns: no table is attached.
struct PinTable {
    QString tableName;
    QStringList columns;
};

// The text that marks a name the table lacks: "'NAME' is not a column of
// 'TABLE'".
QString missingColumnText(const QString& name, const PinTable& table);

// Shows the chooser as a modal dialog over parent. Returns the chosen name
// with *ok true when the user confirmed a non-empty name; otherwise returns
// current with *ok false.
QString chooseColumn(QWidget* parent, const QString& current, int pin, const PinTable& table, bool* ok);
