#include "operators/ActionLeadership.h"

#include "analysis/CommunityTable.h"
#include "analysis/Leadership.h"
#include "editors/Interface_ActionLeadership.h"
#include "graph/AdjacencyGraph.h"
#include "graph/AllocationStop.h"
#include "host/MainUI.h"

#include <cstdlib>

namespace {

using schema::Range;
using schema::Saved;

const schema::Schema leadershipParameters = schema::makeSchema(
    {
        // attribute, field, default, saved, editor range, meaning, widget, column pin
        {"nodeID", schema::field(&ActionLeadership::nodeID), "A", Saved::Always, {},
         "input column (pin 1) with the node identifier", "pbNodeID", 1},
        {"communityID", schema::field(&ActionLeadership::communityID), "Community", Saved::Always, {},
         "input column (pin 1) with the community identifier", "pbCommunityID", 1},
        {"algo1", schema::field(&ActionLeadership::algo1), "false", Saved::UnlessDefault, {},
         "variant 1: heaviest-weight contact, normalised by node count", "cbAlgo1", -1},
        {"algo2", schema::field(&ActionLeadership::algo2), "false", Saved::UnlessDefault, {},
         "variant 2: highest-ranking contact, normalised by node count", "cbAlgo2", -1},
        {"algo3", schema::field(&ActionLeadership::algo3), "false", Saved::UnlessDefault, {},
         "variant 3: highest weighted-ranking contact, normalised by node count", "cbAlgo3", -1},
        {"algo4", schema::field(&ActionLeadership::algo4), "false", Saved::UnlessDefault, {},
         "variant 4: heaviest-weight contact, normalised by community size", "cbAlgo4", -1},
        {"algo5", schema::field(&ActionLeadership::algo5), "false", Saved::UnlessDefault, {},
         "variant 5: highest-ranking contact, normalised by community size", "cbAlgo5", -1},
        {"algo6", schema::field(&ActionLeadership::algo6), "false", Saved::UnlessDefault, {},
         "variant 6: highest weighted-ranking contact, normalised by community size", "cbAlgo6", -1},
        {"minDelta", schema::field(&ActionLeadership::minDelta), "1e-08", Saved::UnlessDefault, {},
         "stop when the largest change of an iteration is not above this", "leMinDelta", -1},
        {"maxNIteration", schema::field(&ActionLeadership::maxNIteration), "1000", Saved::UnlessDefault,
         Range{10, 999999999}, "largest number of iterations", "sbMaxNIteration", -1},
        {"separateDisconnectedComponents", schema::field(&ActionLeadership::separateDisconnectedComponents),
         "false", Saved::UnlessDefault, {}, "normalise by component size instead of node count (variants 4 to 6)", "cbSeparateComponents", -1},
    },
    /* read */
    "a b w nodeID communityID separateDisconnectedComponents algo6 algo5 algo4 algo3 algo2 algo1 minDelta "
    "maxNIteration maxNodeIdx",
    /* save */
    "a b w nodeID communityID maxNodeIdx algo6 algo5 algo4 algo3 algo2 algo1 minDelta maxNIteration "
    "separateDisconnectedComponents");

}  // namespace

const frame::Descriptor ActionLeadership::descriptor = {
    .typeName = "Leadership",
    .description = "Compute Leadership index from a social graph",
    .helpAnchor = "6_business_leaders_mainly_for_",
    .iconResource = ":/SNA/Crown.png",
    .keywords = "compute leader index social graph sna network telecom",
    // NodeAnalysis's spool name on purpose: fixed behaviour, not a copying slip.
    .spoolName = "/NodeAnalysis_Tmp_%1_%2.gel_morvelin",
    .allocationTitle = alloc_title::Leadership,
    .inputPins = 2,  // pin 0 arcs, pin 1 node/community pairs
    .rowsReadTheGraph = false,
    .create = &frame::create<ActionLeadership>,
    .createEditor = &frame::createEditor<Interface_ActionLeadership, ActionLeadership>,
    .parameters = leadershipParameters,
    .kept = {},
};

ActionLeadership::ActionLeadership(XMLNode node, GlobalParameters* parameters)
    : OperatorFrame(node, parameters, descriptor)
{
    readParameters(node);
}

bool& ActionLeadership::algo(int k)
{
    switch (k) {
    case 1: return algo1;
    case 2: return algo2;
    case 3: return algo3;
    case 4: return algo4;
    case 5: return algo5;
    default: return algo6;
    }
}

bool ActionLeadership::checkParameters()
{
    for (int k = 1; k <= 6; ++k)
        if (algo(k))
            return true;
    MainUI::addLog(1, QStringLiteral("ERROR: nothing to compute?\n"));
    markRunFailed();
    return false;
}

std::vector<frame::Column> ActionLeadership::outputColumns()
{
    std::vector<frame::Column> columns = {{QStringLiteral("id"), &buffer_.id}};
    for (int k = 1; k <= 6; ++k)
        if (algo(k))
            columns.push_back({QStringLiteral("Leadership_(%1)").arg(k), &buffer_.value[k]});
    return columns;
}

// Reads the communities, then ranks every requested variant.
bool ActionLeadership::compute(AdjacencyGraph& graph)
{
    int32_t* community = nullptr;
    int32_t communityCount = 0;
    if (readCommunityTable(this, nodeID, communityID, nodeIdentifiers(), &community, &communityCount) !=
        CommunityTableResult::Ok) {
        std::free(community);
        return false;
    }

    const size_t n = size_t(graph.nodeCount);
    int requested = 0;
    for (int k = 1; k <= 6; ++k)
        requested += algo(k);
    double* results = allocateResults<double>(size_t(requested) * n);
    int slot = 0;
    for (int k = 1; k <= 6; ++k)
        variantResult_[k] = algo(k) ? results + n * size_t(slot++) : nullptr;

    if (separateDisconnectedComponents) {
        int32_t largest = 0;
        const int32_t components = graph.computeComponentSizes(&largest);
        MainUI::addLog(4, QStringLiteral("Number of disconnected components=%1, largest component size=%2")
                              .arg(components)
                              .arg(largest));
    }
    {
        // One layout for all variants. The frame releases the graph once the
        // rankings are done, so its lists need not be given back.
        LeadershipLayout layout(graph, community, communityCount,
                                descriptor.rowsReadTheGraph ? LeadershipLayout::End::ListsRestored
                                                            : LeadershipLayout::End::ListsDiscarded);
        for (int k = 1; k <= 6; ++k) {
            liveness = 10;
            if (!algo(k))
                continue;
            const bool sizeNorm = k >= 4;
            const int32_t bestContact = (k - 1) % 3;
            LeadershipLayout::logStart(bestContact, sizeNorm);
            LeadershipLayout::logEnd(layout.rank(variantResult_[k], minDelta, maxNIteration, sizeNorm,
                                                 bestContact, &liveness));
        }
    }
    MainUI::addLog(4, QStringLiteral("Finished Computing Leaderships..."));
    liveness = 10;

    // The graph, with its component sizes, is released by the frame.
    std::free(community);
    return true;
}

bool ActionLeadership::fillRow(size_t i)
{
    buffer_.id = nodeIdentifiers()[i];
    for (int k = 1; k <= 6; ++k)
        if (variantResult_[k])
            buffer_.value[k] = variantResult_[k][i];
    return true;
}
