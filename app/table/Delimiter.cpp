#include "app/table/Delimiter.h"

char delimiterForName(const QString& path)
{
    QString p = path.toLower();
    if (p.endsWith(QLatin1String(".gz")))
        p.chop(3);
    return p.endsWith(QLatin1String(".tsv")) || p.endsWith(QLatin1String(".tab")) ? '\t' : ',';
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
