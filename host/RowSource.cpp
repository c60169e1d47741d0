#include "host/RowSource.h"

RowSource::~RowSource() = default;
RowSink::~RowSink() = default;

MemoryTable::MemoryTable(const QStringList& header, std::vector<std::vector<std::string>> rows)
    : rows_(std::move(rows))
{
    setHeader(header);
}

void MemoryTable::setHeader(const QStringList& header)
{
    row_.setNumberOfColumns(int(header.size()));
    for (int i = 0; i < header.size(); ++i)
        row_.setColName(i, header[i]);
    views_.assign(size_t(header.size()), std::string_view());
}

void MemoryTable::addRow(std::vector<std::string> cells) { rows_.push_back(std::move(cells)); }

OneRow* MemoryTable::nextRow()
{
    if (next_ >= rows_.size())
        return nullptr;
    const std::vector<std::string>& cells = rows_[next_++];
    for (size_t i = 0; i < views_.size(); ++i)
        views_[i] = i < cells.size() ? std::string_view(cells[i]) : std::string_view();
    row_.setTextCells(views_.data());
    return &row_;
}

double MemoryTable::progress() const
{
    return rows_.empty() ? 1.0 : double(next_) / double(rows_.size());
}
