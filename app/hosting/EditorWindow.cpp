#include "app/hosting/EditorWindow.h"

#include "app/hosting/HelpPage.h"
#include "app/hosting/OperatorSetup.h"
#include "app/process/OutputFile.h"
#include "app/process/WorkDir.h"
#include "app/table/TableHeader.h"
#include "host/ActionItem.h"
#include "host/UpdateClassWidget.h"

#include "ui_EditorWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileInfo>
#include <QImage>
#include <QMessageBox>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <cstdlib>

EditorWindow::EditorWindow(ActionItem* item, const QString& docPath, const PinTable& pin0,
                           const PinTable& pin1, std::span<const SnaParameter> parameters, QWidget* parent)
    : QDialog(parent),
      item_(item),
      docPath_(docPath),
      pins_{pin0, pin1},
      parameters_(parameters),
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
    ui->pbHelp->setEnabled(editor_ != nullptr);
    updateToolTips();
    resize(wholeEditorSize());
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
    // As sna save writes a document: the other operators of an existing one
    // are kept; the old file stays in place unless the new one is complete; a
    // device, a FIFO or a link is written as such.
    QString document;
    QString failure;
    if (!OperatorSetup::documentToSave(docPath_, item_, &document, &failure)) {
        if (error)
            *error = failure;
        return false;
    }
    const QByteArray text = document.toUtf8();
    OutputFile file;
    if (!file.create(docPath_, &failure) || !file.write(text.constData(), size_t(text.size()), &failure) ||
        !file.commit(&failure)) {
        if (error)
            *error = failure;
        return false;
    }
    setWindowModified(false);
    return true;
}

QStringList EditorWindow::logLines() const
{
    const QString text = ui->logPane->toPlainText();
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

void EditorWindow::appendLog(const QString& line)
{
    ui->logPane->appendPlainText(line);
    ui->logPane->horizontalScrollBar()->setValue(0);
    ui->logPane->setVisible(true);
}

void EditorWindow::updateToolTips()
{
    if (!editor_)
        return;
    // Each parameter names its widget and, for a column, its input pin.
    for (const SnaParameter& p : parameters_) {
        QWidget* widget = p.widget ? editor_->findChild<QWidget*>(QString::fromLatin1(p.widget)) : nullptr;
        if (!widget)
            continue;
        QString tip = QStringLiteral("%1: %2").arg(QString::fromUtf8(p.attribute), QString::fromUtf8(p.meaning));
        auto* button = qobject_cast<QAbstractButton*>(widget);
        if (button && p.pin >= 0 && p.pin < 2 && !pins_[p.pin].columns.isEmpty() &&
            !pins_[p.pin].columns.contains(button->text())) {
            const QString missing = missingColumnText(button->text(), pins_[p.pin]);
            tip = tip.isEmpty() ? missing : tip + QLatin1Char('\n') + missing;
            if (!warned_.contains(missing)) {
                warned_ << missing;
                const QString line =
                    QStringLiteral("sna: warning: %1 (%2)").arg(missing, QString::fromLatin1(p.widget));
                previousDelegate_->addLog(4, line);
                appendLog(line);
            }
        }
        widget->setToolTip(tip);
    }
}

QSize EditorWindow::wholeEditorSize() const
{
    QSize size = sizeHint();
    if (editor_) {
        // A scroll area's hint is bounded (by a few dozen lines of text), so
        // a wide or tall content would start clipped or scrolled.
        QSize extra(0, 0);
        for (const QScrollArea* area : editor_->findChildren<QScrollArea*>()) {
            if (!area->widget())
                continue;
            const int frame = 2 * area->frameWidth();
            const QSize need = area->widget()->sizeHint().expandedTo(area->widget()->minimumSizeHint()) +
                               QSize(frame, frame);
            const QSize has = area->sizeHint();
            extra = extra.expandedTo(QSize(need.width() - has.width(), need.height() - has.height()));
        }
        size += extra;
    }
    // The log pane's lines whole, too.
    const QFontMetrics metrics(ui->logPane->font());
    for (const QString& line : logLines())
        size.setWidth(std::max(size.width(), metrics.horizontalAdvance(line) + 4 * metrics.averageCharWidth() +
                                                 layout()->contentsMargins().left() +
                                                 layout()->contentsMargins().right()));
    if (const QScreen* screen = this->screen())
        size = size.boundedTo(screen->availableSize());
    return size;
}

void EditorWindow::on_pbSave_clicked()
{
    QString error;
    if (!save(&error))
        QMessageBox::critical(this, windowTitle().remove(QStringLiteral("[*]")), error);
}

void EditorWindow::on_pbClose_clicked() { close(); }

void EditorWindow::on_pbHelp_clicked() { item_->openOperatorHelp(); }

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

void EditorWindow::Host::addLog(int level, const QString& text)
{
    previous_->addLog(level, text);
    QString line = text;
    if (line.endsWith(QLatin1Char('\n')))
        line.chop(1);
    window_->appendLog(line);
}

QWidget* EditorWindow::Host::window() { return window_; }

void EditorWindow::Host::documentWasModified() { window_->setWindowModified(true); }

void EditorWindow::Host::propertiesChanged(UpdateClassWidget*)
{
    window_->setWindowModified(true);
    window_->updateToolTips();
}

QString EditorWindow::Host::selectColumn(QWidget* window, MorvelinGraph*, const QString& current,
                                         int pin, ActionItem*, bool* ok, void*)
{
    const PinTable none;
    return chooseColumn(window, current, pin, (pin == 0 || pin == 1) ? window_->pins_[pin] : none, ok);
}

void EditorWindow::Host::openHelp(const QString& anchor, const QString&)
{
    // The project's own page stands for the host's help document; it has
    // the same anchors.
    const QUrl url = helpPageUrl(anchor);
    if (!url.isValid()) {
        window_->appendLog(EditorWindow::tr("No help page installed (share/sna/help.html)"));
        return;
    }
    if (!QDesktopServices::openUrl(url))
        window_->appendLog(EditorWindow::tr("Cannot open the help page %1").arg(url.toString()));
}

namespace {

// The header columns of a table for the chooser; false after the error line.
bool readPinTable(const QString& path, char delimiter, PinTable* table)
{
    if (path.isEmpty())
        return true;
    QString error;
    table->tableName = QFileInfo(path).fileName();
    table->columns = csvHeaderColumns(path, &error, delimiter);
    if (table->columns.isEmpty()) {
        MainUI::addLog(1, QStringLiteral("ERROR: %1\n").arg(error));
        return false;
    }
    return true;
}

// Qt's offscreen platform says on every window that it cannot pass size
// hints to a window manager, which it has none of.
QtMessageHandler qtMessages = nullptr;
void withoutWindowManagerNotes(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (qtMessages && text != QLatin1String("This plugin does not support propagateSizeHints()"))
        qtMessages(type, context, text);
}

// The window as a PNG file, written whole or not at all.
bool writeScreenshot(EditorWindow& window, const QString& path)
{
    qtMessages = qInstallMessageHandler(withoutWindowManagerNotes);
    window.show();
    QApplication::processEvents();
    const QImage picture = window.grab().toImage();
    qInstallMessageHandler(qtMessages);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    OutputFile file;
    QString error;
    if (file.create(path, &error) && file.write(png.constData(), size_t(png.size()), &error) &&
        file.commit(&error))
        return true;
    MainUI::addLog(1, error + QLatin1Char('\n'));
    return false;
}

}  // namespace

int showEditorWindow(ActionItem* item, const QString& docPath, const EditorWindowOptions& options)
{
    PinTable pins[2];
    if (!readPinTable(options.arcs, options.delimiter, &pins[0]) ||
        !readPinTable(options.communities, options.delimiter, &pins[1]))
        return 1;

    QCoreApplication* core = QCoreApplication::instance();
    if (core && !qobject_cast<QApplication*>(core)) {
        MainUI::addLog(1, QStringLiteral("ERROR: the editor window needs a GUI application\n"));
        return 1;
    }
    // A picture needs no display.
    if (!core && !options.screenshot.isEmpty() && !std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Without a display Qt would abort inside the QApplication constructor.
    if (!core && !std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") &&
        !std::getenv("WAYLAND_DISPLAY")) {
        MainUI::addLog(1, QStringLiteral("ERROR: no display for the editor window "
                                         "(set DISPLAY, or QT_QPA_PLATFORM=offscreen)\n"));
        return 1;
    }
    // Qt keeps runtime files in $XDG_RUNTIME_DIR; without it, it warns and
    // makes a directory of its own under the temporary directory that stays
    // there. A private directory of sna's, removed however sna ends, takes
    // them instead.
    WorkDir runtime;
    bool ownRuntime = false;
    if (!core && !std::getenv("XDG_RUNTIME_DIR")) {
        QString error;
        ownRuntime = runtime.createPrivate(&error) &&
                     ::setenv("XDG_RUNTIME_DIR", fileNameBytes(runtime.path()).constData(), 1) == 0;
    }
    static int argc = 1;
    static char appName[] = "sna";
    static char* argv[] = {appName, nullptr};
    QApplication* own = core ? nullptr : new QApplication(argc, argv);

    int status = 0;
    {
        EditorWindow window(item, docPath, pins[0], pins[1], options.parameters);
        if (!window.editor()) {
            MainUI::addLog(1, QStringLiteral("ERROR: operator '%1' has no parameter editor\n")
                                  .arg(QString::fromUtf8(item->typeName())));
            status = 1;
        } else if (!options.screenshot.isEmpty()) {
            status = writeScreenshot(window, options.screenshot) ? 0 : 1;
        } else {
            window.exec();
        }
    }
    delete own;
    if (ownRuntime)
        ::unsetenv("XDG_RUNTIME_DIR");
    return status;
}
