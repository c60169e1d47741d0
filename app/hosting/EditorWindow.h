#pragma once
// The sna application's window around an operator's parameter editor. It
// shows the editor that the operator creates, acts as the host for it (the
// main window, the column chooser, the modified state) and writes the
// operator's document on Save (OperatorSetup::documentText, as sna save
// writes it).
//
// The column chooser offers the header columns of the CSV table given for the
// pin (arcs on pin 0, communities on pin 1, read by csvHeaderColumns) and
// accepts any typed name; with no table for the pin the user types the name.

#include "host/MainUI.h"

#include <QDialog>
#include <QString>
#include <QStringList>

class ActionItem;
class UpdateClassWidget;

namespace Ui {
class EditorWindow;
}

class EditorWindow : public QDialog {
    Q_OBJECT

public:
    // Installs the window as the MainUI delegate (forwarding the log and help
    // to the delegate it replaces) and embeds item->createEditor(). The item
    // is not owned and must outlive the window. pinColumns[p] are the
    // columns offered for input pin p.
    EditorWindow(ActionItem* item, const QString& docPath, const QStringList& pin0Columns = {},
                 const QStringList& pin1Columns = {}, QWidget* parent = nullptr);
    ~EditorWindow() override;

    // The operator's editor, null when the operator has none.
    UpdateClassWidget* editor() const { return editor_; }

    // Commits the editor's pending values and writes the document. On
    // failure returns false with the reason in *error; the file on disk is
    // then unchanged.
    bool save(QString* error = nullptr);

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private slots:
    void on_pbSave_clicked();
    void on_pbClose_clicked();

private:
    // The host services the editor calls while the window is open.
    class Host : public MainUIDelegate {
    public:
        Host(EditorWindow* window, MainUIDelegate* previous) : window_(window), previous_(previous) {}
        void addLog(int level, const QString& text) override { previous_->addLog(level, text); }
        QWidget* window() override;
        MorvelinGraph* editedGraph() override { return nullptr; }
        void documentWasModified() override;
        void propertiesChanged(UpdateClassWidget* editor) override;
        QString selectColumn(QWidget* window, MorvelinGraph* graph, const QString& current, int pin,
                             ActionItem* item, bool* ok, void* metaData) override;
        void openHelp(const QString& anchor, const QString& document) override
        {
            previous_->openHelp(anchor, document);
        }

    private:
        EditorWindow* window_;
        MainUIDelegate* previous_;
    };

    // True when the window may close: nothing unsaved, or the user saved or
    // discarded it.
    bool mayClose();

    Ui::EditorWindow* ui;  // the form, owned
    ActionItem* item_;
    QString docPath_;
    QStringList pinColumns_[2];
    MainUIDelegate* previousDelegate_;
    Host host_;
    UpdateClassWidget* editor_ = nullptr;
};

// Shows the editor window for the operator until the user closes it. Creates
// the QApplication when there is none. Returns 0 when the window was shown
// and closed, 1 when it could not be shown (no editor, no display, unreadable
// table).
int showEditorWindow(ActionItem* item, const QString& docPath);
// The same, offering the header columns of the given arc table (pin 0) and
// community table (pin 1) in the column chooser; empty paths offer nothing.
int showEditorWindow(ActionItem* item, const QString& docPath, const QString& arcsCsv,
                     const QString& communitiesCsv = QString());
