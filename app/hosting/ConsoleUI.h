#pragma once
// ConsoleUI: the application's MainUI delegate. Every log line of the
// plug-in goes to stderr as its text stands, with one trailing newline
// removed and one added; quiet hides the progress lines (level 4), never the
// errors. With a progress bar the lines go through it. The lines can also be
// kept (for describe, which reports the reason of a failed layout run).
//
// The log format is process-wide: plain text (the default) or one JSON
// object per line, {"level":1,"text":"...","time":"2024-05-01T12:00:00.123Z"}
// (time in UTC, milliseconds), for the plug-in's lines and for sna's own
// error lines alike.
//
// A follower sees every log line after it is shown; the line it returns, if
// any, is shown right after as an error-level line (the hint to a message,
// shown also when quiet).

#include "host/MainUI.h"

#include <QByteArray>
#include <QStringList>

#include <functional>

class ProgressBar;

enum class LogFormat { Text, Json };
void setLogFormat(LogFormat format);
LogFormat logFormat();

// One log line as the log format writes it, with its newline.
QByteArray logLineBytes(int level, const QString& text);

// Writes one error line (UTF-8, a newline added, in the log format) to
// stderr and flushes it.
void printError(const QString& line);

class ConsoleUI : public MainUIDelegate {
public:
    using Follower = std::function<QString(int level, const QString& text)>;

    explicit ConsoleUI(bool quiet = false, bool keep = false);
    ~ConsoleUI() override;

    void addLog(int level, const QString& text) override;
    void setProgressBar(ProgressBar* bar) { bar_ = bar; }
    void setFollower(Follower follower) { follower_ = std::move(follower); }

    // The lines kept (texts without the trailing newline), with keep set.
    const QStringList& kept() const { return kept_; }
    int errorLines() const { return errors_; }

private:
    void show(int level, const QString& line);

    bool quiet_;
    bool keep_;
    ProgressBar* bar_ = nullptr;
    Follower follower_;
    QStringList kept_;
    int errors_ = 0;
};
