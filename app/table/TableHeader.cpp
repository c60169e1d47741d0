#include "app/table/TableHeader.h"

#include "app/table/CsvReader.h"
#include "app/table/Delimiter.h"

#include "host/FileName.h"

#include <fcntl.h>

QStringList csvHeaderColumns(const QString& path, QString* error, char delimiter)
{
    QString reason;
    const int fd = ::open(fileNameBytes(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        reason = QStringLiteral("cannot open '%1'").arg(path);
    } else {
        CsvReader reader(fd, path, delimiter ? delimiter : delimiterForName(path));
        if (reader.readHeader())
            return reader.header();
        reason = reader.inputFault() ? QStringLiteral("cannot read '%1'").arg(path)
                                     : QStringLiteral("'%1' has no header line").arg(path);
    }
    if (error)
        *error = reason;
    return {};
}
