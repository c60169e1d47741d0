#include "app/hosting/ConsoleUI.h"

#include "app/hosting/ProgressBar.h"

#include <QByteArray>

#include <cstdio>

void printError(const QString& line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

ConsoleUI::ConsoleUI(bool quiet, bool keep) : quiet_(quiet), keep_(keep) { MainUI::setDelegate(this); }

ConsoleUI::~ConsoleUI() { MainUI::setDelegate(nullptr); }

void ConsoleUI::addLog(int level, const QString& text)
{
    if (level == 1)
        ++errors_;
    QString line = text;
    if (line.endsWith(QLatin1Char('\n')))
        line.chop(1);
    QStringList after;
    if (rewriter_)
        line = rewriter_->rewrite(level, line, &after);
    show(level, line);
    for (const QString& more : after)
        show(level, more);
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
        bar_->print(line.toUtf8() + '\n');
    else
        printError(line);
}
