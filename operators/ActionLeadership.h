#pragma once
// The Leadership operator: the leadership value of every node of a weighted
// graph whose nodes are grouped into communities (input pin 1), for each
// requested variant (three best-contact rules times two normalisations); one
// row per node in ascending identifier.

#include "operators/OperatorFrame.h"

#include <cstdint>
#include <vector>

class ActionLeadership : public OperatorFrame {
public:
    static const frame::Descriptor descriptor;

    ActionLeadership(XMLNode node, GlobalParameters* parameters);

    // Parameters (the XML attribute names; defaults and meanings in the
    // schema), besides the frame's.
    QString nodeID, communityID;
    bool algo1 = false, algo2 = false, algo3 = false, algo4 = false, algo5 = false, algo6 = false;
    double minDelta = 0.0;
    int32_t maxNIteration = 0;
    bool separateDisconnectedComponents = false;

    // Flag algo<k>, k from 1 to 6.
    bool& algo(int k);
    bool algo(int k) const { return const_cast<ActionLeadership*>(this)->algo(k); }

private:
    bool checkParameters() override;
    std::vector<frame::Column> outputColumns() override;
    bool compute(AdjacencyGraph& graph) override;
    bool fillRow(size_t node) override;

    double* variantResult_[7] = {};  // per variant k, into the result block; none when not requested
    struct {
        int32_t id = 0;
        double value[7] = {};  // value[k] for variant k
    } buffer_;
};
