#pragma once
// The SignificanceLevel operator: the disparity-filter significance level of
// every arc, emitted twice per arc (once from each end), nodes ascending and
// each node's arcs in list order. Each level is evaluated as its row is
// filled, from the two ends' records (analysis/SignificanceLevels.h): the
// run holds the graph and 16 bytes per node, no level per entry.

#include "operators/OperatorFrame.h"

#include <cstdint>
#include <vector>

namespace significance {
struct End;
}

class ActionSignificanceLevel : public OperatorFrame {
public:
    static const frame::Descriptor descriptor;

    ActionSignificanceLevel(XMLNode node, GlobalParameters* parameters);

private:
    std::vector<frame::Column> outputColumns() override;
    bool compute(AdjacencyGraph& graph) override;
    bool fillRow(size_t node) override;

    // Beside the frame's row cursor (the node whose arcs are emitted): the
    // position in that node's lists and the number of rows filled.
    int32_t entryCursor_ = 0;
    int64_t valueCursor_ = 0;
    // alpha of the node's own end for the weight of the row before (reused
    // along a run of equal weights).
    double alphaOwn_ = 1.0;
    // The result block: one record per node, its identifier as the tag.
    significance::End* ends_ = nullptr;
    struct {
        uint32_t a = 0, b = 0;
        double weight = 0.0, level = 0.0;
    } buffer_;
};
