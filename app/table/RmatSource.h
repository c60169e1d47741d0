#pragma once
// The generated R-MAT tables as sna's input tables (--arcs rmat:..., and
// --communities rmat:...): row sources over one RmatTable, which they
// generate when their first row is asked for.
//
// RmatArcSource: the columns A, B, Weight (the default columns of the
// operators), one row per arc in the order of reference::generateRmat, the
// cells in the decimal text a CSV of the table holds (the bench tool
// rmat_table writes that CSV). Its line numbers are those of that CSV (the
// first row is line 2). When it hands out its last row it releases the
// table's arcs. Progress: rows handed out over the row count (0 while the
// table is generated).
//
// RmatCommunitySource: the columns A, Community (the default columns of
// Leadership's community pin): every node identifier of the table (every
// identifier with an arc) once, ascending, with the community
// identifier / CommunityWidth: runs of consecutive identifiers, as the
// users' large tables group them. Given the table of the arc source (the
// same spec), it uses that generation; with a table of its own it
// generates it when the first row is asked for and releases the arcs at
// once. Progress: the identifiers passed over the identifier range.
//
// The rows' cells are views into the source, valid until the next row.

#include "app/table/RmatTable.h"
#include "app/table/TableSource.h"

#include "host/OneRow.h"

#include <atomic>
#include <memory>
#include <string_view>

class RmatArcSource : public TableSource {
public:
    explicit RmatArcSource(std::shared_ptr<RmatTable> table);

    bool readHeader() override { return true; }
    int64_t lineNumber() const override { return rows_ == 0 ? 0 : int64_t(rows_) + 1; }
    OneRow* nextRow() override;
    const OneRow* layout() const override { return &row_; }
    double progress() const override;

private:
    std::shared_ptr<RmatTable> table_;
    OneRow row_;
    uint64_t rows_ = 0;
    std::atomic<bool> ready_{false};  // the table is generated
    std::atomic<uint64_t> count_{0};  // its row count
    std::atomic<uint64_t> handed_{0};
    char text_[3][12];
    std::string_view cells_[3];
    CellValue values_[3];  // the cells converted, as a table reader converts them ahead
};

class RmatCommunitySource : public TableSource {
public:
    static constexpr uint32_t CommunityWidth = 7000;

    // Asks the table to keep its node bitmap: construct before the table is
    // generated. arcsShared: an RmatArcSource hands out the same table's
    // arcs, so a generation started here keeps them for it.
    RmatCommunitySource(std::shared_ptr<RmatTable> table, bool arcsShared);

    bool readHeader() override { return true; }
    int64_t lineNumber() const override { return rows_ == 0 ? 0 : int64_t(rows_) + 1; }
    OneRow* nextRow() override;
    const OneRow* layout() const override { return &row_; }
    double progress() const override;

private:
    std::shared_ptr<RmatTable> table_;
    OneRow row_;
    uint64_t rows_ = 0;
    uint64_t next_ = 1;  // the next identifier to look at
    std::atomic<uint64_t> passed_{0};
    bool arcsShared_;
    bool ended_ = false;
    char text_[2][12];
    std::string_view cells_[2];
};
