#pragma once
// The field delimiter of a table, for input and output alike: the one a file
// name implies, or the one the --delimiter option names.

#include <QString>

#include <string>

// Tab for .tsv and .tab (also before a .gz suffix, any case), comma
// otherwise.
char delimiterForName(const QString& path);

// The --delimiter option: one character other than a quote or a line break,
// or "\t", "tab" or "TAB" for a tab. False when the text names none.
bool parseDelimiter(const std::string& text, char* delimiter);

// The usage error of a --delimiter text that names none, with the text's
// control characters written as escapes.
QString delimiterError(const std::string& text);
