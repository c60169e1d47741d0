#pragma once
// ArcArraySource: an arc table held in memory (such as an R-MAT table) fed
// to an input pin with the columns A, B and Weight as text cells, each row
// formatted on the fly as a reader of a file would hand it over, so the
// table itself costs 12 bytes per arc and the loader parses real text.
// The arcs are borrowed and must outlive the source.

#include "host/RowSource.h"
#include "reference/RmatGenerator.h"

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace reference {

class ArcArraySource : public RowSource {
public:
    explicit ArcArraySource(const std::vector<Arc>& arcs) : arcs_(arcs)
    {
        row_.setNumberOfColumns(3);
        row_.setColName(0, "A");
        row_.setColName(1, "B");
        row_.setColName(2, "Weight");
    }
    OneRow* nextRow() override
    {
        if (next_ >= arcs_.size())
            return nullptr;
        const Arc& arc = arcs_[next_++];
        const uint32_t values[3] = {arc.a, arc.b, arc.weight};
        for (int k = 0; k < 3; ++k) {
            auto r = std::to_chars(text_[k], text_[k] + sizeof text_[k], values[k]);
            views_[k] = std::string_view(text_[k], size_t(r.ptr - text_[k]));
        }
        row_.setTextCells(views_);
        return &row_;
    }
    double progress() const override { return arcs_.empty() ? 1.0 : double(next_) / double(arcs_.size()); }
    void rewind() { next_ = 0; }

private:
    const std::vector<Arc>& arcs_;
    size_t next_ = 0;
    OneRow row_;
    char text_[3][16];
    std::string_view views_[3];
};

}  // namespace reference
