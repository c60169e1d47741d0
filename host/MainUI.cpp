/*
 * Routes the static service calls to one process-wide delegate, so an embedding application can
 * change the behaviour without touching callers. Until one is installed, a built-in delegate logs
 * to stderr and offers no window or graph. Random IDs are made here, without the delegate.
 */
#include "host/MainUI.h"

#include <QByteArray>

#include <cstdio>
#include <random>

MorvelinGraph::~MorvelinGraph() = default;
MainUIDelegate::~MainUIDelegate() = default;

void MainUIDelegate::addLog(int, const QString& text)
{
    QByteArray line = text.toUtf8();
    // Drops one trailing newline before adding one, so "done" with or without it prints alike.
    if (line.endsWith('\n'))
        line.chop(1);
    line.append('\n');
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
}

QWidget* MainUIDelegate::window() { return nullptr; }
MorvelinGraph* MainUIDelegate::editedGraph() { return nullptr; }
void MainUIDelegate::documentWasModified() {}
void MainUIDelegate::propertiesChanged(UpdateClassWidget*) {}

QString MainUIDelegate::selectColumn(QWidget*, MorvelinGraph*, const QString& current, int,
                                     ActionItem*, bool* ok, void*)
{
    // Reports that nothing was chosen; the name returned is the one passed in.
    if (ok)
        *ok = false;
    return current;
}

void MainUIDelegate::openHelp(const QString&, const QString&) {}

namespace {
MainUIDelegate defaultDelegate;
MainUIDelegate* currentDelegate = &defaultDelegate;
}

// The pointer never becomes null, so the forwarding calls need no check.
void MainUI::setDelegate(MainUIDelegate* d) { currentDelegate = d ? d : &defaultDelegate; }
MainUIDelegate* MainUI::delegate() { return currentDelegate; }

void MainUI::addLog(int level, const QString& text) { currentDelegate->addLog(level, text); }

uint64_t MainUI::getNearUniqueRandomID()
{
    static std::random_device device;  // the system's random source
    // Widening comes before the shift, since shifting a 32-bit value by 32 is undefined.
    return (uint64_t(device()) << 32) | uint64_t(device());
}

QWidget* MainUI::window() { return currentDelegate->window(); }
MorvelinGraph* MainUI::editedGraph() { return currentDelegate->editedGraph(); }
void MainUI::documentWasModified() { currentDelegate->documentWasModified(); }

QString MainUI::selectColumn(QWidget* window, MorvelinGraph* graph, const QString& current, int pin,
                             ActionItem* item, bool* ok, void* metaData)
{
    return currentDelegate->selectColumn(window, graph, current, pin, item, ok, metaData);
}
