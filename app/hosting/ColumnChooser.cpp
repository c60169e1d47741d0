#include "app/hosting/ColumnChooser.h"

#include <QComboBox>
#include <QCompleter>
#include <QCoreApplication>
#include <QFont>
#include <QInputDialog>
#include <QPalette>

namespace {
QString tr(const char* text) { return QCoreApplication::translate("ColumnChooser", text); }
}  // namespace

QString missingColumnText(const QString& name, const PinTable& table)
{
    return tr("'%1' is not a column of '%2'").arg(name, table.tableName);
}

QString chooseColumn(QWidget* parent, const QString& current, int pin, const PinTable& table, bool* ok)
{
    if (ok)
        *ok = false;
    QInputDialog dialog(parent);
    dialog.setWindowTitle(tr("Choose a column"));
    QString label = tr("Column on input pin %1:").arg(pin);
    if (table.columns.isEmpty()) {
        dialog.setInputMode(QInputDialog::TextInput);
        dialog.setTextValue(current);
    } else {
        QStringList items = table.columns;
        const bool missing = !items.contains(current);
        // The current name stays selectable even when the table lacks it.
        if (missing)
            items.prepend(current);
        dialog.setComboBoxItems(items);
        dialog.setComboBoxEditable(true);
        QComboBox* combo = dialog.findChild<QComboBox*>();
        // An editable combo box completes and matches without case by
        // default: a typed "w" would become "Weight" on Enter.
        if (combo && combo->completer())
            combo->completer()->setCaseSensitivity(Qt::CaseSensitive);
        if (missing) {
            const QString note = missingColumnText(current, table);
            label += QLatin1Char('\n') + note;
            if (combo) {
                QFont italic = combo->font();
                italic.setItalic(true);
                combo->setItemData(0, italic, Qt::FontRole);
                combo->setItemData(0, combo->palette().color(QPalette::Disabled, QPalette::Text),
                                   Qt::ForegroundRole);
                combo->setItemData(0, note, Qt::ToolTipRole);
            }
        }
        dialog.setTextValue(current);
    }
    dialog.setLabelText(label);
    const bool accepted = dialog.exec() == QDialog::Accepted;
    const QString chosen = dialog.textValue();
    // A column has a name: an empty entry is no choice.
    if (!accepted || chosen.isEmpty())
        return current;
    if (ok)
        *ok = true;
    return chosen;
}
