#include "app/table/Delimiter.h"

char delimiterForName(const QString& path)
{
    QString p = path.toLower();
    if (p.endsWith(QLatin1String(".gz")))
        p.chop(3);
    return p.endsWith(QLatin1String(".tsv")) || p.endsWith(QLatin1String(".tab")) ? '\t' : ',';
}

QString delimiterError(const std::string& text)
{
    QString shown;
    for (const char c : text) {
        if (c == '\n')
            shown += QStringLiteral("\\n");
        else if (c == '\r')
            shown += QStringLiteral("\\r");
        else if (c == '\t')
            shown += QStringLiteral("\\t");
        else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            shown += QStringLiteral("\\x%1").arg(int(static_cast<unsigned char>(c)), 2, 16, QLatin1Char('0'));
        else
            shown += QLatin1Char(c);
    }
    return QStringLiteral("sna: --delimiter takes one character other than a quote or a line break (or \\t), got '%1'")
        .arg(shown);
}

bool parseDelimiter(const std::string& text, char* delimiter)
{
    if (text == "\\t" || text == "tab" || text == "TAB") {
        *delimiter = '\t';
        return true;
    }
    if (text.size() == 1 && text[0] != '"' && text[0] != '\n' && text[0] != '\r') {
        *delimiter = text[0];
        return true;
    }
    return false;
}
