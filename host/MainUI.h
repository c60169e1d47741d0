#pragma once
#include <QString>

#include <cstdint>

class ActionItem;
class QWidget;
class UpdateClassWidget;

// The data-flow graph under edit in the host. The stand-in host keeps no
// graph model; editors only pass the pointer back to the column chooser.
class MorvelinGraph {
public:
    virtual ~MorvelinGraph();
};

// What the application embedding the plug-in does for MainUI. The default
// writes the log to stderr and has no window.
class MainUIDelegate {
public:
    virtual ~MainUIDelegate();
    virtual void addLog(int level, const QString& text);
    virtual QWidget* window();
    virtual MorvelinGraph* editedGraph();
    virtual void documentWasModified();
    virtual void propertiesChanged(UpdateClassWidget* editor);
    // The column chooser over the columns arriving on an operator's input
    // pin. *ok becomes true only when the user confirmed a choice.
    virtual QString selectColumn(QWidget* window, MorvelinGraph* graph, const QString& current,
                                 int pin, ActionItem* item, bool* ok, void* metaData);
    virtual void openHelp(const QString& anchor, const QString& document);
};

// The host's process-wide services.
class MainUI {
public:
    // Log levels: 1 errors, 4 progress.
    static void addLog(int level, const QString& text);
    // A 64-bit value from the system's random source.
    static uint64_t getNearUniqueRandomID();

    static QWidget* window();
    static MorvelinGraph* editedGraph();
    static void documentWasModified();
    static QString selectColumn(QWidget* window, MorvelinGraph* graph, const QString& current,
                                int pin, ActionItem* item, bool* ok, void* metaData);

    // The application installs its delegate; null restores the default. The
    // delegate is not owned.
    static void setDelegate(MainUIDelegate* delegate);
    static MainUIDelegate* delegate();
};
