#include "app/hosting/PinFeed.h"

#include <cmath>
#include <string_view>

namespace {

// True when a weight cell is sure to read as a number other than 0 and NaN,
// seen without converting it: digits and points only, one of the digits not
// 0, and short enough that the value cannot underflow to 0 (the smallest
// such value of 300 characters is 1e-298). Anything else gets the full read.
bool surelyNonZero(std::string_view text)
{
    if (text.size() > 300)
        return false;
    bool nonZero = false;
    for (const char c : text) {
        if (c >= '1' && c <= '9')
            nonZero = true;
        else if (c != '0' && c != '.')
            return false;
    }
    return nonZero;
}

}  // namespace

PinFeed::PinFeed(RowSource* source, QString displayName, std::function<int64_t()> lineOfRow, uint64_t* readSerial)
    : source_(source), name_(std::move(displayName)), lineOfRow_(std::move(lineOfRow)), serial_(readSerial)
{
}

OneRow* PinFeed::nextRow()
{
    if (!started_) {
        started_ = true;
        first_ = Clock::now();
    }
    lastRead_ = ++*serial_;
    OneRow* row = source_->nextRow();
    if (!row) {
        if (!ended_)
            end_ = Clock::now();
        ended_ = true;
        return nullptr;
    }
    ++rows_;
    if (!weightColumn_.isEmpty())
        sortWeight(*row);
    return row;
}

bool PinFeed::readyRows(RowRun* run)
{
    if (!started_) {
        started_ = true;
        first_ = Clock::now();
    }
    if (!source_->readyRows(run))
        return false;
    run_ = *run;
    numbers_ = false;
    return true;
}

void PinFeed::wantNumbers(int a, int b, int w)
{
    numberWeight_ = w;
    source_->wantNumbers(a, b, w);
}

bool PinFeed::readyNumbers(NumberRun* run)
{
    if (!started_) {
        started_ = true;
        first_ = Clock::now();
    }
    if (!weightColumn_.isEmpty() && weightIndex_ == -2 && source_->layout())
        weightIndex_ = source_->layout()->getIndexOfColumn(weightColumn_);
    // The weights sorted by must be the run's.
    if (!weightColumn_.isEmpty() && weightIndex_ != -1 && weightIndex_ != numberWeight_)
        return false;
    if (!source_->readyNumbers(run))
        return false;
    numberRun_ = *run;
    numbers_ = true;
    return true;
}

void PinFeed::takeRows(size_t n)
{
    lastRead_ = ++*serial_;
    rows_ += int64_t(n);
    if (numbers_) {
        // Weights of digits: never NaN.
        if (!weightColumn_.isEmpty() && weightIndex_ >= 0)
            for (size_t r = 0; r < n; ++r)
                zero_ += numberRun_.weights[r] == 0;
    } else if (!weightColumn_.isEmpty()) {
        if (weightIndex_ == -2 && source_->layout())
            weightIndex_ = source_->layout()->getIndexOfColumn(weightColumn_);
        if (weightIndex_ >= 0 && size_t(weightIndex_) < run_.columns)
            for (size_t r = 0; r < n; ++r) {
                const CellValue& v = run_.values[r * run_.columns + size_t(weightIndex_)];
                if (!v.numberOk)
                    continue;
                if (v.number == 0)
                    ++zero_;
                else if (std::isnan(v.number))
                    ++nan_;
            }
    }
    source_->takeRows(n);
}

void PinFeed::sortWeight(const OneRow& row)
{
    if (weightIndex_ == -2)
        weightIndex_ = row.getIndexOfColumn(weightColumn_);
    if (weightIndex_ < 0)
        return;
    // A value converted ahead is read at once; a text is looked at first.
    if (row.hasTextCells() && !row.hasConvertedCells() && surelyNonZero(row.textCell(weightIndex_)))
        return;
    bool ok = false;
    const double w = row.colAsDouble(weightIndex_, &ok);
    if (!ok)
        return;
    if (w == 0)
        ++zero_;
    else if (std::isnan(w))
        ++nan_;
}

PinFeed::Clock::duration PinFeed::readTime() const
{
    if (!started_)
        return Clock::duration::zero();
    return (ended_ ? end_ : Clock::now()) - first_;
}
