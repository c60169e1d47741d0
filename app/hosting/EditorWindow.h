#pragma once
// The sna application's window around an operator's parameter editor. It
// shows the editor that the operator creates, acts as the host for it (the
// main window, the column chooser, the modified state, help) and writes the
// operator's document on Save (OperatorSetup::documentText, as sna save
// writes it).
//
// The window opens at the size that shows the whole editor (its size hint,
// with each scroll area's content whole). Every parameter widget carries its
// parameter's meaning as tool tip. The column chooser (ColumnChooser.h)
// offers the header columns of the table attached to the pin (arcs on pin 0,
// communities on pin 1); a column button naming a column that the attached
// table lacks says so in its tool tip and in the window's log pane. The Help
// button opens the operator's section of the help page (HelpPage.h).

#include "app/hosting/ColumnChooser.h"
#include "host/MainUI.h"
#include "plugin/ParameterQuery.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <span>

class ActionItem;
class UpdateClassWidget;

namespace Ui {
class EditorWindow;
}

class EditorWindow : public QDialog {
    Q_OBJECT

public:
    // Installs the window as the MainUI delegate (forwarding the log to the
    // delegate it replaces) and embeds item->createEditor(). The item is not
    // owned and must outlive the window. pin0 and pin1 are the tables
    // attached to input pins 0 and 1; parameters (the operator's, as the
    // plug-in exports them) give the tool tips.
    EditorWindow(ActionItem* item, const QString& docPath, const PinTable& pin0 = {},
                 const PinTable& pin1 = {}, std::span<const SnaParameter> parameters = {},
                 QWidget* parent = nullptr);
    ~EditorWindow() override;

    // The operator's editor, null when the operator has none.
    UpdateClassWidget* editor() const { return editor_; }

    // Commits the editor's pending values and writes the document. On
    // failure returns false with the reason in *error; the file on disk is
    // then unchanged.
    bool save(QString* error = nullptr);

    // The lines of the log pane: the host log while the window is open and
    // the window's own warnings.
    QStringList logLines() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private slots:
    void on_pbSave_clicked();
    void on_pbClose_clicked();
    void on_pbHelp_clicked();

private:
    // The host services the editor calls while the window is open.
    class Host : public MainUIDelegate {
    public:
        Host(EditorWindow* window, MainUIDelegate* previous) : window_(window), previous_(previous) {}
        void addLog(int level, const QString& text) override;
        QWidget* window() override;
        MorvelinGraph* editedGraph() override { return nullptr; }
        void documentWasModified() override;
        void propertiesChanged(UpdateClassWidget* editor) override;
        QString selectColumn(QWidget* window, MorvelinGraph* graph, const QString& current, int pin,
                             ActionItem* item, bool* ok, void* metaData) override;
        void openHelp(const QString& anchor, const QString& document) override;

    private:
        EditorWindow* window_;
        MainUIDelegate* previous_;
    };

    // True when the window may close: nothing unsaved, or the user saved or
    // discarded it.
    bool mayClose();
    // A line in the log pane, which shows once it has one.
    void appendLog(const QString& line);
    // Each parameter widget's tool tip: its meaning, and for a column button
    // whose column the attached table lacks, that fact (also logged once per
    // name, in the pane and the log the window forwards to).
    void updateToolTips();
    // The size at which the editor shows whole: the window's size hint grown
    // by what the scroll areas' contents need beyond their own hints, and
    // wide enough for the log pane's lines; at most the screen's.
    QSize wholeEditorSize() const;

    Ui::EditorWindow* ui;  // the form, owned
    ActionItem* item_;
    QString docPath_;
    PinTable pins_[2];
    std::span<const SnaParameter> parameters_;
    QStringList warned_;  // the missing-column lines already logged
    MainUIDelegate* previousDelegate_;
    Host host_;
    UpdateClassWidget* editor_ = nullptr;
};

// What sna edit shows besides the operator.
struct EditorWindowOptions {
    QString arcs;         // table whose header the chooser offers for pin 0; empty: none
    QString communities;  // and for pin 1
    char delimiter = 0;   // the tables' delimiter; 0: by file name (delimiterForName)
    QString screenshot;   // when set: render the window into this PNG file instead of showing it
    std::span<const SnaParameter> parameters;  // for the tool tips
};

// Shows the editor window for the operator until the user closes it, or
// with options.screenshot renders it without a display (the offscreen
// platform unless QT_QPA_PLATFORM names one) and writes the picture. Creates
// the QApplication when there is none. Returns 0 when the window was shown
// and closed or the picture written, 1 when it could not be (no editor, no
// display, unreadable table, picture not written).
int showEditorWindow(ActionItem* item, const QString& docPath, const EditorWindowOptions& options = {});
