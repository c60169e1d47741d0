#pragma once
// The header columns of a table file, for choosing column names before a
// run: CsvReader reads the header line (quotes, CRLF, a byte order mark,
// gzip input); the delimiter follows the file name (delimiterForName).

#include <QString>
#include <QStringList>

// The columns of the file's header line. Empty with *error set (one line
// without the "ERROR: " prefix) when the file cannot be opened ("cannot open
// 'PATH'"), read or inflated ("cannot read 'PATH'"), or holds no well-formed
// header line ("'PATH' has no header line"). The path always names a file,
// "-" too. A delimiter of 0 takes the one the file name implies. Cost: the
// header line and at most one buffer of the file.
QStringList csvHeaderColumns(const QString& path, QString* error = nullptr, char delimiter = 0);
