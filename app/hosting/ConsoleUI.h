#pragma once
// ConsoleUI: the application's MainUI delegate. Every log line of the
// plug-in goes to stderr as its text stands, with one trailing newline
// removed and one added; quiet hides the progress lines (level 4), never the
// errors. With a progress bar the lines go through it; a run's progress
// hears every line, quiet or not. The lines can also be
// kept (for describe, which reports the reason of a failed layout run). A
// rewriter may change a line and add lines after it, before the run's
// progress and the follower see it.
//
// On a terminal the lines are shown safely: a control character in them
// (say from a table cell quoted in an error) would move the cursor, recolour
// the terminal or split the line, and a cell of megabytes would flood it.
// There every line is shown as terminalText gives it; to a file or a pipe it
// goes as it stands.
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
class RunProgress;

enum class LogFormat { Text, Json };
void setLogFormat(LogFormat format);
LogFormat logFormat();

// Rewrites a log line before it is shown (IdentifierMessages): returns the
// line to show.
class LogRewriter {
public:
    virtual ~LogRewriter() = default;
    virtual QString rewrite(int level, const QString& line) = 0;
};

// One log line as the log format writes it, with its newline.
QByteArray logLineBytes(int level, const QString& text);

// Writes one error line (UTF-8, file names as their bytes, a newline added,
// in the log format) to stderr and flushes it; on a terminal as terminalText
// gives it.
void printError(const QString& line);

// The text as a terminal shows it: each stretch between two apostrophes that
// is longer than 200 characters is cut to its first 200, followed by the
// number left out ("...[1234 more characters]"); and every control
// character (U+0000 to U+001F, U+007F to U+009F) becomes "\xHH" with its
// code in hexadecimal, so "\n" reads \x0a, and so does a byte of a file
// name that is not UTF-8 (host/FileName.h). Linear in the text's length.
QString terminalText(const QString& text);

class ConsoleUI : public MainUIDelegate {
public:
    using Follower = std::function<QString(int level, const QString& text)>;

    explicit ConsoleUI(bool quiet = false, bool keep = false);
    ~ConsoleUI() override;

    void addLog(int level, const QString& text) override;
    void setProgressBar(ProgressBar* bar) { bar_ = bar; }
    // Not owned; null shows the lines as they are.
    void setRewriter(LogRewriter* rewriter) { rewriter_ = rewriter; }
    void setFollower(Follower follower) { follower_ = std::move(follower); }
    void setRunProgress(RunProgress* progress) { progress_ = progress; }

    // The lines kept (texts without the trailing newline), with keep set.
    const QStringList& kept() const { return kept_; }
    int errorLines() const { return errors_; }

private:
    void show(int level, const QString& line);

    bool quiet_;
    bool keep_;
    ProgressBar* bar_ = nullptr;
    LogRewriter* rewriter_ = nullptr;
    Follower follower_;
    RunProgress* progress_ = nullptr;
    QStringList kept_;
    int errors_ = 0;
};
