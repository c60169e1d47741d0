#include "app/hosting/CommunityFeed.h"

#include "app/hosting/ArcFeed.h"
#include "app/table/TableSource.h"

CommunityFeed::CommunityFeed(TableSource* table, RowSource* rows, const ArcFeed* arcs, QString nodeColumn)
    : table_(table), rows_(rows ? rows : table), arcs_(arcs), nodeColumn_(std::move(nodeColumn))
{
}

bool CommunityFeed::failed() const { return table_->failed(); }

QString CommunityFeed::errorMessage() const { return table_->errorMessage(); }

double CommunityFeed::progress() const { return table_->progress(); }

const OneRow* CommunityFeed::layout() const { return table_->layout(); }

OneRow* CommunityFeed::nextRow()
{
    if (!started_) {
        started_ = true;
        if (arcs_->dense() && table_->readHeader()) {
            const OneRow* header = table_->layout();
            column_ = header->getIndexOfColumn(nodeColumn_);
            translate_ = column_ >= 0;
            const int n = header->numberOfColumns();
            row_.setNumberOfColumns(n);
            for (int c = 0; c < n; ++c)
                row_.setColName(c, header->colName(c));
            cells_.resize(size_t(n));
        }
    }
    OneRow* row = rows_->nextRow();
    if (!row || !translate_)
        return row;
    for (size_t c = 0; c < cells_.size(); ++c)
        cells_[c] = row->textCell(int(c));
    const std::string_view node = cells_[size_t(column_)];
    lastNode_.assign(node);
    const IdentifierMap& map = arcs_->identifiers();
    if (IdentifierMap::valid(IdentifierMap::classify(node))) {
        const int64_t found = map.find(node);
        number_ = std::to_string(found >= 0 ? uint64_t(found) : uint64_t(map.size()));
        cells_[size_t(column_)] = number_;
    }
    row_.setTextCells(cells_.data());
    return &row_;
}
