#pragma once
// The SignificanceLevel operator: the disparity-filter significance level of
// every arc, emitted twice per arc (once from each end), nodes ascending and
// each node's arcs in list order.

#include "operators/OperatorFrame.h"

#include <cstdint>
#include <vector>

class ActionSignificanceLevel : public OperatorFrame {
public:
    static const frame::Descriptor descriptor;

    ActionSignificanceLevel(XMLNode node, GlobalParameters* parameters);

private:
    std::vector<frame::Column> outputColumns() override;
    bool compute(AdjacencyGraph& graph) override;
    bool fillRow(size_t node) override;

    // Beside the frame's row cursor (the node whose arcs are emitted): the
    // position in that node's lists and in the level array.
    int32_t entryCursor_ = 0;
    int64_t valueCursor_ = 0;
    double* levels_ = nullptr;  // the result block, one level per list entry
    struct {
        uint32_t a = 0, b = 0;
        double weight = 0.0, level = 0.0;
    } buffer_;
};
