#include "operators/OperatorFrame.h"

#include "host/MainUI.h"

namespace frame {

QString spoolPath(ActionItem* item, const char* namePattern)
{
    const QString dir = item->globalParameters() ? item->globalParameters()->workingDir() : QString();
    return dir + QString::fromLatin1(namePattern)
                     .arg(qint64(item->getIdx()), 0, 10, QLatin1Char(' '))
                     .arg(quint64(MainUI::getNearUniqueRandomID()), 0, 10, QLatin1Char(' '));
}

float completion(ActionItem* item, int32_t cursor, size_t total)
{
    if (cursor < 0) {
        ActionItem* upstream = item->getActionItemOnInPin(0);
        return upstream ? 0.5f * upstream->completion() : -1.0f;
    }
    if (total == 0)
        return 1.0f;
    return float(0.5 + 0.5 * double(cursor) / double(total));
}

void declareColumns(ActionItem* item, const std::vector<Column>& columns)
{
    OneRow* row = item->getOutputRowForOutputPin(0);
    row->setNumberOfColumns(int(columns.size()));
    for (size_t k = 0; k < columns.size(); ++k) {
        row->setColName(int(k), columns[k].name);
        row->setMetaType(int(k), MetaInfo(columns[k].typeCode, -1));
    }
    void** values = row->getAllColForWrite();
    for (size_t k = 0; k < columns.size(); ++k)
        values[k] = columns[k].field;
}

ToXMLStringTool& xmlTool()
{
    static ToXMLStringTool tool;
    return tool;
}

void writeTextAttribute(XMLOutStream& stream, const wchar_t* name, const QString& value)
{
    stream << L" " << name << L"='" << xmlTool().toXML(value) << L"'";
}

}  // namespace frame
