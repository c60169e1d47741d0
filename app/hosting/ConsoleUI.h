#pragma once
// ConsoleUI: the application's MainUI delegate. Every log line of the
// plug-in goes to stderr as its text stands, with one trailing newline
// removed and one added; quiet hides the progress lines (level 4), never the
// errors. With a progress bar the lines go through it. The lines can also be
// kept (for describe, which reports the reason of a failed layout run). A
// rewriter may change a line and add lines after it.

#include "host/MainUI.h"

#include <QStringList>

class ProgressBar;

// Rewrites a log line before it is shown (IdentifierMessages): returns the
// line to show and may add lines to show after it, at the same level.
class LogRewriter {
public:
    virtual ~LogRewriter() = default;
    virtual QString rewrite(int level, const QString& line, QStringList* after) = 0;
};

// Writes one line (UTF-8, a newline added) to stderr and flushes it.
void printError(const QString& line);

class ConsoleUI : public MainUIDelegate {
public:
    explicit ConsoleUI(bool quiet = false, bool keep = false);
    ~ConsoleUI() override;

    void addLog(int level, const QString& text) override;
    void setProgressBar(ProgressBar* bar) { bar_ = bar; }
    // Not owned; null shows the lines as they are.
    void setRewriter(LogRewriter* rewriter) { rewriter_ = rewriter; }

    // The lines kept (texts without the trailing newline), with keep set.
    const QStringList& kept() const { return kept_; }
    int errorLines() const { return errors_; }

private:
    void show(int level, const QString& line);

    bool quiet_;
    bool keep_;
    ProgressBar* bar_ = nullptr;
    LogRewriter* rewriter_ = nullptr;
    QStringList kept_;
    int errors_ = 0;
};
