#pragma once
#include "host/OneRow.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Rows that a source holds ready with their cells converted ahead
// (OneRow::setTextCells): row r's cells are cells[r * columns ...] and
// its values values[r * columns ...], for r < rows.
struct RowRun {
    const std::string_view* cells = nullptr;
    const CellValue* values = nullptr;
    size_t rows = 0;
    size_t columns = 0;
};

// Rows that a source holds ready as numbers only (RowSource::readyNumbers):
// row r's two identifiers are ids[2r] and ids[2r + 1], its weight
// weights[r], for r < rows. Each identifier is a cell of 1 to 15 digits
// without a leading zero (or "0") and each weight one of 1 to 15 digits, the
// values their cells convert to.
struct NumberRun {
    const uint64_t* ids = nullptr;
    const double* weights = nullptr;
    size_t rows = 0;
};

// What feeds an input pin: rows one at a time, null at the end. A source
// that meets a fault (a malformed file, a read error) returns null and
// reports failed() with a one-line message.
class RowSource {
public:
    virtual ~RowSource();
    virtual OneRow* nextRow() = 0;
    // For a taker that reads a few cells of many rows: the next rows, ready
    // to be taken at once (at least one), or false when the next row is to
    // be asked for with nextRow (the source holds none ready, or the table
    // ends or fails there). takeRows(n) then takes the first n of them (n
    // at least 1, at most the run's rows), as n calls of nextRow would.
    virtual bool readyRows(RowRun*) { return false; }
    virtual void takeRows(size_t) {}
    // For a taker of three columns (identifiers a and b, weight w) of rows
    // that are mostly numbers: the source may hold such rows ready as
    // numbers only, without their cells (call before the first row; the
    // columns are the layout's). readyNumbers then gives the next such rows
    // (at least one) or false, when the next rows are to be asked for with
    // readyRows or nextRow; takeRows takes them as for readyRows.
    // stopNumbers: no more rows as numbers (those held so far are given
    // with their cells when asked for so).
    virtual void wantNumbers(int /*a*/, int /*b*/, int /*w*/) {}
    virtual bool readyNumbers(NumberRun*) { return false; }
    virtual void stopNumbers() {}
    virtual bool failed() const { return false; }
    virtual QString errorMessage() const { return QString(); }
    // Fraction of the input consumed, -1 when unknown.
    virtual double progress() const { return -1.0; }
    // The table's columns (names only) once they are known, also when the
    // table has no row; null when the source cannot tell.
    virtual const OneRow* layout() const { return nullptr; }
};

// A table held in memory: a header and rows of text cells.
class MemoryTable : public RowSource {
public:
    MemoryTable() = default;
    MemoryTable(const QStringList& header, std::vector<std::vector<std::string>> rows);

    void setHeader(const QStringList& header);
    void addRow(std::vector<std::string> cells);
    void rewind() { next_ = 0; }

    OneRow* nextRow() override;
    double progress() const override;
    const OneRow* layout() const override { return row_.numberOfColumns() > 0 ? &row_ : nullptr; }

private:
    OneRow row_;
    std::vector<std::vector<std::string>> rows_;
    std::vector<std::string_view> views_;
    size_t next_ = 0;
};

// What receives the rows of an output pin. rowReady is called for every
// setRowReadyForOutput with the row whose value pointers hold the values.
class RowSink {
public:
    virtual ~RowSink();
    virtual void rowReady(const OneRow& row) = 0;
};
