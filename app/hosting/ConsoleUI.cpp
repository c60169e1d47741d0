#include "app/hosting/ConsoleUI.h"

#include "app/hosting/ProgressBar.h"
#include "app/hosting/RunProgress.h"
#include "host/FileName.h"

#include <QDateTime>

#include <cstdio>

#include <unistd.h>

namespace {

constexpr qsizetype kLongestQuotedText = 200;

bool stderrIsTerminal()
{
    static const bool terminal = ::isatty(STDERR_FILENO) == 1;
    return terminal;
}

// The line as it goes to stderr, with its newline: file names in it as their
// own bytes (host/FileName.h).
QByteArray consoleBytes(const QString& line)
{
    return fileNameBytes(stderrIsTerminal() ? terminalText(line) : line) + '\n';
}

LogFormat gFormat = LogFormat::Text;

// The text as a JSON string: quotes, backslashes and control characters
// escaped, everything else as UTF-8.
QByteArray jsonString(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    out.reserve(utf8.size() + 2);
    out += '"';
    for (const char c : utf8) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(c));
                out += escaped;
            } else {
                out += c;
            }
        }
    }
    out += '"';
    return out;
}

void writeStderr(const QByteArray& bytes)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

}  // namespace

QString terminalText(const QString& text)
{
    QString shown;
    shown.reserve(text.size());
    auto append = [&](qsizetype from, qsizetype count) {
        for (const QChar ch : QStringView(text).mid(from, count)) {
            const char16_t c = ch.unicode();
            if (c < 0x20 || (c >= 0x7f && c <= 0x9f))
                shown += QStringLiteral("\\x%1").arg(unsigned(c), 2, 16, QLatin1Char('0'));
            else if (c >= 0xdc80 && c <= 0xdcff)  // a byte of a file name that is not UTF-8
                shown += QStringLiteral("\\x%1").arg(unsigned(c - 0xdc00), 2, 16, QLatin1Char('0'));
            else
                shown += ch;
        }
    };
    // The stretches between apostrophes, each followed by its apostrophe.
    for (qsizetype start = 0;;) {
        const qsizetype quote = text.indexOf(QLatin1Char('\''), start);
        const qsizetype length = (quote < 0 ? text.size() : quote) - start;
        if (start > 0 && quote >= 0 && length > kLongestQuotedText) {
            // A character outside the BMP is not split.
            const qsizetype kept = kLongestQuotedText - text[start + kLongestQuotedText - 1].isHighSurrogate();
            append(start, kept);
            shown += QStringLiteral("...[%1 more characters]").arg(length - kept);
        } else {
            append(start, length);
        }
        if (quote < 0)
            return shown;
        shown += QLatin1Char('\'');
        start = quote + 1;
    }
}

void setLogFormat(LogFormat format) { gFormat = format; }

LogFormat logFormat() { return gFormat; }

QByteArray logLineBytes(int level, const QString& text)
{
    if (gFormat == LogFormat::Text)
        return consoleBytes(text);
    return "{\"level\":" + QByteArray::number(level) + ",\"text\":" + jsonString(text) + ",\"time\":" +
           jsonString(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)) + "}\n";
}

void printError(const QString& line) { writeStderr(logLineBytes(1, line)); }

ConsoleUI::ConsoleUI(bool quiet, bool keep) : quiet_(quiet), keep_(keep) { MainUI::setDelegate(this); }

ConsoleUI::~ConsoleUI() { MainUI::setDelegate(nullptr); }

void ConsoleUI::addLog(int level, const QString& text)
{
    if (level == 1)
        ++errors_;
    QString line = text;
    if (line.endsWith(QLatin1Char('\n')))
        line.chop(1);
    if (rewriter_)
        line = rewriter_->rewrite(level, line);
    if (progress_)
        progress_->onLog(level, line);
    show(level, line);
    if (follower_) {
        // The follower reads the line as shown, with the text's own newline.
        const QString shown = text.endsWith(QLatin1Char('\n')) ? line + QLatin1Char('\n') : line;
        const QString next = follower_(level, shown);
        if (!next.isEmpty())
            show(1, next);
    }
}

void ConsoleUI::show(int level, const QString& line)
{
    if (keep_) {
        kept_ << line;
        return;
    }
    if (quiet_ && level == 4)
        return;
    if (bar_)
        bar_->print(logLineBytes(level, line));
    else
        writeStderr(logLineBytes(level, line));
}
