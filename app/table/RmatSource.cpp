#include "app/table/RmatSource.h"

#include <charconv>

namespace {

void setColumns(OneRow& row, std::initializer_list<const char*> names)
{
    row.setNumberOfColumns(int(names.size()));
    int i = 0;
    for (const char* name : names)
        row.setColName(i++, QString::fromLatin1(name));
}

std::string_view decimal(char (&text)[12], uint32_t value)
{
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string_view(text, size_t(end - text));
}

}  // namespace

RmatArcSource::RmatArcSource(std::shared_ptr<RmatTable> table) : table_(std::move(table))
{
    setColumns(row_, {"A", "B", "Weight"});
}

OneRow* RmatArcSource::nextRow()
{
    if (rows_ == 0 && !ready_.load(std::memory_order_relaxed)) {
        table_->generate();
        count_.store(table_->arcCount(), std::memory_order_relaxed);
        ready_.store(true, std::memory_order_release);
    }
    if (rows_ >= table_->arcCount()) {
        table_->releaseArcs();
        return nullptr;
    }
    // The scatter is read at random: ask for the places of a later row.
    constexpr uint64_t Ahead = 32;
    if (rows_ + Ahead < table_->arcCount())
        table_->prefetchArc(rows_ + Ahead);
    const RmatTable::Arc arc = table_->arc(rows_++);
    handed_.store(rows_, std::memory_order_relaxed);
    const uint32_t cells[3] = {arc.a, arc.b, arc.weight};
    for (int c = 0; c < 3; ++c) {
        cells_[c] = decimal(text_[c], cells[c]);
        // A decimal of at most 10 digits below 2^32, without a leading
        // zero: both conversions hold and the double is the integer itself.
        values_[c] = CellValue{double(cells[c]), cells[c], true, true, true};
    }
    row_.setTextCells(cells_, values_);
    return &row_;
}

double RmatArcSource::progress() const
{
    if (!ready_.load(std::memory_order_acquire))
        return 0.0;
    const uint64_t count = count_.load(std::memory_order_relaxed);
    return count == 0 ? 1.0 : double(handed_.load(std::memory_order_relaxed)) / double(count);
}

RmatCommunitySource::RmatCommunitySource(std::shared_ptr<RmatTable> table, bool arcsShared)
    : table_(std::move(table)), arcsShared_(arcsShared)
{
    table_->wantNodes();
    setColumns(row_, {"A", "Community"});
}

OneRow* RmatCommunitySource::nextRow()
{
    if (ended_)
        return nullptr;
    if (!table_->generated()) {
        table_->generate();
        if (!arcsShared_)
            table_->releaseArcs();
    }
    const uint32_t id = table_->nextNode(next_);
    if (id == 0) {
        ended_ = true;
        passed_.store(table_->identifierRange(), std::memory_order_relaxed);
        table_->releaseNodes();
        return nullptr;
    }
    ++rows_;
    next_ = uint64_t(id) + 1;
    passed_.store(id, std::memory_order_relaxed);
    cells_[0] = decimal(text_[0], id);
    cells_[1] = decimal(text_[1], id / CommunityWidth);
    row_.setTextCells(cells_);
    return &row_;
}

double RmatCommunitySource::progress() const
{
    return double(passed_.load(std::memory_order_relaxed)) / double(table_->identifierRange());
}
