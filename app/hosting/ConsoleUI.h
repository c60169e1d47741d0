#pragma once
// ConsoleUI: the application's MainUI delegate. Every log line of the
// plug-in goes to stderr as its text stands, with one trailing newline
// removed and one added; quiet hides the progress lines (level 4), never the
// errors. With a progress bar the lines go through it. The lines can also be
// kept (for describe, which reports the reason of a failed layout run).

#include "host/MainUI.h"

#include <QStringList>

class ProgressBar;

// Writes one line (UTF-8, a newline added) to stderr and flushes it.
void printError(const QString& line);

class ConsoleUI : public MainUIDelegate {
public:
    explicit ConsoleUI(bool quiet = false, bool keep = false);
    ~ConsoleUI() override;

    void addLog(int level, const QString& text) override;
    void setProgressBar(ProgressBar* bar) { bar_ = bar; }

    // The lines kept (texts without the trailing newline), with keep set.
    const QStringList& kept() const { return kept_; }
    int errorLines() const { return errors_; }

private:
    bool quiet_;
    bool keep_;
    ProgressBar* bar_ = nullptr;
    QStringList kept_;
    int errors_ = 0;
};
