#pragma once
#include "host/MetaInfo.h"
#include "host/PinOutMetaData.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

// One row of a pin: column names, column types and one value pointer per
// column.
//
// A row carries its values in one of two ways. Rows that an operator writes
// (output rows, spool rows) point each column at a typed field: a 32-bit key
// for type 75, a double for type 70. Rows that arrive from a table (input
// pins) carry text cells, which stay valid until the next row is fetched.
// colAsKey, colAsDouble and col read either kind.
struct CellValue;

class OneRow {
public:
    explicit OneRow(PinOutMetaData* meta = nullptr);

    void setNumberOfColumns(int n);
    int numberOfColumns() const { return int(names_.size()); }
    void setColName(int i, const QString& name);
    const QString& colName(int i) const { return names_[size_t(i)]; }
    QStringList colNames() const;
    void setMetaType(int i, MetaInfo type);
    MetaInfo metaType(int i) const { return types_[size_t(i)]; }
    // Changes with every setNumberOfColumns and setMetaType, to a value no
    // other row has had: a writer that laid out its records by a row's
    // columns knows the layout still holds. 0 for a row never laid out.
    uint64_t layoutVersion() const { return layoutVersion_; }

    // The value pointers; the writer of the row redirects them to its fields.
    void** getAllColForWrite() { return values_.data(); }
    const void* value(int i) const { return values_[size_t(i)]; }

    // Index of the column with this name, -1 when there is none.
    int getIndexOfColumn(const QString& name) const;

    // Text cells of a row that arrived from a table: n views, owned by the
    // supplier of the row and valid until it supplies the next one. values,
    // when given, holds each cell converted ahead (as long-lived as cells):
    // colAsKey and colAsDouble then read it instead of parsing the text.
    void setTextCells(const std::string_view* cells, const CellValue* values = nullptr)
    {
        text_ = cells;
        converted_ = values;
    }
    bool hasTextCells() const { return text_ != nullptr; }
    // The text cells come with their values converted ahead.
    bool hasConvertedCells() const { return converted_ != nullptr; }
    std::string_view textCell(int i) const { return text_[i]; }
    // The value of cell i converted ahead (hasConvertedCells()).
    inline const CellValue& convertedCell(int i) const;

    // A key: a decimal integer from 0 to 4294967295, ASCII blanks around it
    // allowed. *ok is false for anything else.
    uint32_t colAsKey(int i, bool* ok) const;
    // A double: what std::from_chars accepts over the whole cell (so also
    // "nan" and "inf"), ASCII blanks around it allowed.
    double colAsDouble(int i, bool* ok) const;
    // The cell's text, for messages. The scratch string is the caller's.
    QString col(int i, QString* scratch = nullptr) const;

private:
    // colAsKey and colAsDouble of the other cells.
    uint32_t keyOfCell(int i, bool* ok) const;
    double numberOfCell(int i, bool* ok) const;

    std::vector<QString> names_;
    std::vector<MetaInfo> types_;
    std::vector<void*> values_;
    const std::string_view* text_ = nullptr;
    const CellValue* converted_ = nullptr;
    uint64_t layoutVersion_ = 0;
};

// A text cell converted ahead by its reader with cell::parseKey and
// cell::parseDouble: what colAsKey and colAsDouble give for it (0 when not
// ok).
struct CellValue {
    double number;
    uint32_t key;
    bool keyOk;
    bool numberOk;
    // The whole text is 1 to 15 decimal digits without a leading zero (or
    // "0"), nothing around them: an integer that number holds exactly.
    bool digits = false;
};

const CellValue& OneRow::convertedCell(int i) const { return converted_[i]; }

// The common cases without a call: cells converted ahead, and typed keys
// and doubles read as what they are (the rows of a spool file); the others
// in OneRow.cpp.
inline uint32_t OneRow::colAsKey(int i, bool* ok) const
{
    if (converted_) {
        *ok = converted_[i].keyOk;
        return converted_[i].key;
    }
    const void* p = values_[size_t(i)];
    if (!text_ && p && types_[size_t(i)].code == MetaInfo::Key) {
        *ok = true;
        uint32_t v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    return keyOfCell(i, ok);
}

inline double OneRow::colAsDouble(int i, bool* ok) const
{
    if (converted_) {
        *ok = converted_[i].numberOk;
        return converted_[i].number;
    }
    const void* p = values_[size_t(i)];
    if (!text_ && p && types_[size_t(i)].code == MetaInfo::Double) {
        *ok = true;
        double v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    return numberOfCell(i, ok);
}

// Parsers shared by the rows and the table readers.
namespace cell {
std::string_view trimBlanks(std::string_view text);
bool parseKey(std::string_view text, uint32_t* value);
bool parseDouble(std::string_view text, double* value);
// Both conversions of one cell, as colAsKey and colAsDouble give them.
CellValue convert(std::string_view text);
}
