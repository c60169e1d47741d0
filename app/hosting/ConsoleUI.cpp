#include "app/hosting/ConsoleUI.h"

#include "app/hosting/ProgressBar.h"

#include <QDateTime>

#include <cstdio>

namespace {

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

void setLogFormat(LogFormat format) { gFormat = format; }

LogFormat logFormat() { return gFormat; }

QByteArray logLineBytes(int level, const QString& text)
{
    if (gFormat == LogFormat::Text)
        return text.toUtf8() + '\n';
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
    show(level, line);
    if (follower_) {
        const QString next = follower_(level, text);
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
