#pragma once
// What the three operators share: the spool file path, the completion
// figure, the declaration of output columns and the process-wide XML
// escaping tool.

#include "host/ActionItem.h"
#include "host/MetaInfo.h"
#include "host/XMLNode.h"

#include <QString>

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace frame {

inline constexpr uint32_t DefaultMaxNodeIdx = 500000000;
inline constexpr double SaveFormatNumber = 2.08;
inline constexpr const char* Category = "300_Graph Mining";
inline constexpr const char* HelpDocument = "Morvelin_GraphMining.pdf";

// The working directory of the operator's parameters followed by the name
// pattern, %1 = getIdx(), %2 = a fresh random 64-bit number.
QString spoolPath(ActionItem* item, const char* namePattern);

// While cursor < 0: half the completion of the operator on input pin 0, or
// -1 without one. Then 0.5 + 0.5 * cursor / total (1.0 when total is 0).
float completion(ActionItem* item, int32_t cursor, size_t total);

struct Column {
    QString name;
    int typeCode;
    void* field;
};
// Declares the output columns on output row 0 and points each at its field.
void declareColumns(ActionItem* item, const std::vector<Column>& columns);

// The one escaping tool shared by all operators of the process.
ToXMLStringTool& xmlTool();

// Writes " name='value'" with the value escaped.
void writeTextAttribute(XMLOutStream& stream, const wchar_t* name, const QString& value);

}  // namespace frame
