#include "app/hosting/EditorWindow.h"

#include "app/hosting/OperatorSetup.h"
#include "app/table/TableHeader.h"
#include "host/ActionItem.h"
#include "host/UpdateClassWidget.h"

#include "ui_EditorWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QSaveFile>

#include <cstdlib>

EditorWindow::EditorWindow(ActionItem* item, const QString& docPath, const QStringList& pin0Columns,
                           const QStringList& pin1Columns, QWidget* parent)
    : QDialog(parent),
      item_(item),
      docPath_(docPath),
      pinColumns_{pin0Columns, pin1Columns},
      previousDelegate_(MainUI::delegate()),
      host_(this, previousDelegate_)
{
    ui = new Ui::EditorWindow;
    ui->setupUi(this);
    setWindowTitle(tr("%1 parameters - %2[*]")
                       .arg(QString::fromUtf8(item_->typeName()), QFileInfo(docPath_).fileName()));
    // Installed before the editor exists: it calls the host while it runs.
    MainUI::setDelegate(&host_);
    QWidget* widget = item_->createEditor(ui->editorArea);
    editor_ = dynamic_cast<UpdateClassWidget*>(widget);
    if (widget && !editor_)
        delete widget;
    if (editor_)
        ui->editorLayout->addWidget(editor_);
    ui->pbSave->setEnabled(editor_ != nullptr);
    setWindowModified(false);
}

EditorWindow::~EditorWindow()
{
    // The editor goes before the delegate it talks to.
    delete editor_;
    editor_ = nullptr;
    if (MainUI::delegate() == &host_)
        MainUI::setDelegate(previousDelegate_);
    delete ui;
}

bool EditorWindow::save(QString* error)
{
    if (editor_)
        editor_->commitEdits();
    QSaveFile file(docPath_);
    // The old document stays in place unless the new one is complete.
    if (!file.open(QIODevice::WriteOnly) || file.write(OperatorSetup::documentText(item_).toUtf8()) < 0 || !file.commit()) {
        if (error)
            *error = tr("cannot write '%1': %2").arg(docPath_, file.errorString());
        return false;
    }
    setWindowModified(false);
    return true;
}

void EditorWindow::on_pbSave_clicked()
{
    QString error;
    if (!save(&error))
        QMessageBox::critical(this, windowTitle().remove(QStringLiteral("[*]")), error);
}

void EditorWindow::on_pbClose_clicked() { close(); }

bool EditorWindow::mayClose()
{
    if (!isWindowModified())
        return true;
    const QMessageBox::StandardButton answer = QMessageBox::question(
        this, windowTitle().remove(QStringLiteral("[*]")),
        tr("Save the changes to '%1'?").arg(docPath_),
        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
    if (answer == QMessageBox::Discard)
        return true;
    if (answer != QMessageBox::Save)
        return false;
    QString error;
    if (save(&error))
        return true;
    QMessageBox::critical(this, windowTitle().remove(QStringLiteral("[*]")), error);
    return false;
}

void EditorWindow::closeEvent(QCloseEvent* event)
{
    if (mayClose())
        event->accept();
    else
        event->ignore();
}

// Escape closes like the Close button, asking about unsaved changes.
void EditorWindow::reject()
{
    if (mayClose())
        QDialog::reject();
}

QWidget* EditorWindow::Host::window() { return window_; }

void EditorWindow::Host::documentWasModified() { window_->setWindowModified(true); }

void EditorWindow::Host::propertiesChanged(UpdateClassWidget*) { window_->setWindowModified(true); }

QString EditorWindow::Host::selectColumn(QWidget* window, MorvelinGraph*, const QString& current,
                                         int pin, ActionItem*, bool* ok, void*)
{
    if (ok)
        *ok = false;
    const QString title = EditorWindow::tr("Choose a column");
    const QString label = EditorWindow::tr("Column on input pin %1:").arg(pin);
    const QStringList columns = (pin == 0 || pin == 1) ? window_->pinColumns_[pin] : QStringList();
    bool accepted = false;
    QString chosen;
    if (columns.isEmpty()) {
        chosen = QInputDialog::getText(window, title, label, QLineEdit::Normal, current, &accepted);
    } else {
        QStringList items = columns;
        int index = int(items.indexOf(current));
        if (index < 0) {
            // The current name stays selectable even when the table lacks it.
            items.prepend(current);
            index = 0;
        }
        chosen = QInputDialog::getItem(window, title, label, items, index, true, &accepted);
    }
    // A column has a name: an empty entry is no choice.
    if (!accepted || chosen.isEmpty())
        return current;
    if (ok)
        *ok = true;
    return chosen;
}

int showEditorWindow(ActionItem* item, const QString& docPath)
{
    return showEditorWindow(item, docPath, QString(), QString());
}

int showEditorWindow(ActionItem* item, const QString& docPath, const QString& arcsCsv,
                     const QString& communitiesCsv)
{
    QStringList columns[2];
    const QString tables[2] = {arcsCsv, communitiesCsv};
    for (int pin = 0; pin < 2; ++pin) {
        if (tables[pin].isEmpty())
            continue;
        QString error;
        columns[pin] = csvHeaderColumns(tables[pin], &error);
        if (columns[pin].isEmpty()) {
            MainUI::addLog(1, QStringLiteral("ERROR: %1\n").arg(error));
            return 1;
        }
    }

    QCoreApplication* core = QCoreApplication::instance();
    if (core && !qobject_cast<QApplication*>(core)) {
        MainUI::addLog(1, QStringLiteral("ERROR: the editor window needs a GUI application\n"));
        return 1;
    }
    // Without a display Qt would abort inside the QApplication constructor.
    if (!core && !std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") &&
        !std::getenv("WAYLAND_DISPLAY")) {
        MainUI::addLog(1, QStringLiteral("ERROR: no display for the editor window "
                                         "(set DISPLAY, or QT_QPA_PLATFORM=offscreen)\n"));
        return 1;
    }
    static int argc = 1;
    static char appName[] = "sna";
    static char* argv[] = {appName, nullptr};
    QApplication* own = core ? nullptr : new QApplication(argc, argv);

    int status = 0;
    {
        EditorWindow window(item, docPath, columns[0], columns[1]);
        if (!window.editor()) {
            MainUI::addLog(1, QStringLiteral("ERROR: operator '%1' has no parameter editor\n")
                                  .arg(QString::fromUtf8(item->typeName())));
            status = 1;
        } else {
            window.exec();
        }
    }
    delete own;
    return status;
}
