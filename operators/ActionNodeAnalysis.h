#pragma once
// The NodeAnalysis operator: per node its social degree (triangles through
// it), the largest social degree among its neighbours, the non-strict and
// strict social-leader flags, its standard core number and its weighted core
// number; one row per node in ascending identifier.

#include "operators/OperatorFrame.h"

#include <cstdint>
#include <vector>

class ActionNodeAnalysis : public OperatorFrame {
public:
    static const frame::Descriptor descriptor;

    ActionNodeAnalysis(XMLNode node, GlobalParameters* parameters);

    // Parameters (the XML attribute names; defaults and meanings in the
    // schema), besides the frame's.
    int32_t ncut = 0;
    int32_t ncpu = 0;

private:
    std::vector<frame::Column> outputColumns() override;
    bool compute(AdjacencyGraph& graph) override;
    bool fillRow(size_t node) override;

    // Views into the result block: weighted core numbers (n doubles),
    // social degrees and maximum neighbour social degrees (n 64-bit counts
    // each), standard core numbers (n ints).
    double* weightedCore_ = nullptr;
    int64_t* socialDegree_ = nullptr;
    int64_t* maxNeighbourSocialDegree_ = nullptr;
    int32_t* coreNumber_ = nullptr;
    struct {
        int32_t id = 0, socialDegree = 0, maxSocialDegreeNeighBor = 0, nonStrict = 0, strict = 0,
                coreNumber = 0;
        double weightedCore = 0.0;
    } buffer_;
};
