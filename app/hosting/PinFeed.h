#pragma once
// PinFeed: the rows of one input pin, as sna hands them to the operator.
//
// A pass-through source: every row of the table goes to the pin unchanged
// (the same row object, the same cells), and the feed keeps what the host
// knows about what it fed: the number of rows, the line of the last one
// (for messages that concern it), when the first row was asked for and
// when the table ended, and which pin of the run was read last. It can also
// sort the fed rows by their weight cell, the way the arc loader drops them
// silently: weight 0 and weight NaN (the cell read as a double the way
// OneRow::colAsDouble reads it).
//
// Cost per row: one virtual call, and with a weight column the weight cell's
// value when its reader converted it ahead, otherwise one scan of its text
// (a full read as a double only for cells that may be 0 or NaN: signs,
// exponents, nan, only zeros).

#include "host/RowSource.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>

class PinFeed : public RowSource {
public:
    using Clock = std::chrono::steady_clock;

    // source is not owned. displayName names the table in hints; lineOfRow
    // gives the line of the table where the last row handed out starts
    // (may be empty); readSerial is shared by the feeds of one run and
    // stamps the last read of each.
    PinFeed(RowSource* source, QString displayName, std::function<int64_t()> lineOfRow, uint64_t* readSerial);

    // Sort the rows by the weight cell of the column of this name.
    void countWeights(const QString& column) { weightColumn_ = column; }

    OneRow* nextRow() override;
    // The source's ready rows, passed on; the rows taken are counted (and
    // sorted by weight) as rows handed out one by one are.
    bool readyRows(RowRun* run) override;
    void takeRows(size_t n) override;
    // Rows as numbers only, passed on as well (while the weight column
    // sorted by is the run's weight or none).
    void wantNumbers(int a, int b, int w) override;
    bool readyNumbers(NumberRun* run) override;
    void stopNumbers() override { source_->stopNumbers(); }
    bool failed() const override { return source_->failed(); }
    QString errorMessage() const override { return source_->errorMessage(); }
    double progress() const override { return source_->progress(); }
    const OneRow* layout() const override { return source_->layout(); }

    const QString& displayName() const { return name_; }
    // The line of the last row handed out, 0 when unknown.
    int64_t lineOfLastRow() const { return lineOfRow_ ? lineOfRow_() : 0; }
    uint64_t lastRead() const { return lastRead_; }
    int64_t rows() const { return rows_; }
    int64_t zeroWeights() const { return zero_; }
    int64_t nanWeights() const { return nan_; }
    bool started() const { return started_; }
    bool ended() const { return ended_; }
    // From the first request for a row to the end of the table (or to now
    // while it has not ended); zero before the first request.
    Clock::duration readTime() const;

private:
    void sortWeight(const OneRow& row);

    RowSource* source_;
    QString name_;
    std::function<int64_t()> lineOfRow_;
    uint64_t* serial_;
    uint64_t lastRead_ = 0;
    RowRun run_;  // the last ready rows
    NumberRun numberRun_;  // or the last ready rows as numbers
    bool numbers_ = false;  // the last ready rows are numberRun_
    int numberWeight_ = -1;  // the weight column of rows as numbers
    QString weightColumn_;
    int weightIndex_ = -2;  // -2: not looked up yet, -1: absent
    int64_t rows_ = 0, zero_ = 0, nan_ = 0;
    bool started_ = false, ended_ = false;
    Clock::time_point first_{}, end_{};
};
