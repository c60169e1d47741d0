#include "operators/ActionSignificanceLevel.h"

#include "editors/Interface_ActionSignificanceLevel.h"
#include "graph/AdjacencyGraph.h"
#include "graph/AllocationStop.h"
#include "graph/RunReport.h"

namespace {

const schema::Schema significanceLevelParameters =
    schema::makeSchema({}, /* read */ "a b w maxNodeIdx", /* save */ "a b w maxNodeIdx");

}  // namespace

const frame::Descriptor ActionSignificanceLevel::descriptor = {
    .typeName = "SignificanceLevel",
    .description = "Compute Arc Significance in a social graph",
    .helpAnchor = "7_arc_significance_",
    .iconResource = ":/SNA/SignificanceLevel.png",
    .keywords = "compute arc significance social graph sna network telecom",
    .spoolName = "/SignificanceLevel_Tmp_%1_%2.gel_morvelin",
    .allocationTitle = alloc_title::SignificanceLevel,
    .inputPins = 1,
    .rowsReadTheGraph = true,
    .create = &frame::create<ActionSignificanceLevel>,
    .createEditor = &frame::createEditor<Interface_ActionSignificanceLevel, ActionSignificanceLevel>,
    .parameters = significanceLevelParameters,
    .kept = {},
};

ActionSignificanceLevel::ActionSignificanceLevel(XMLNode node, GlobalParameters* parameters)
    : OperatorFrame(node, parameters, descriptor)
{
    readParameters(node);
}

std::vector<frame::Column> ActionSignificanceLevel::outputColumns()
{
    return {{a, &buffer_.a},
            {b, &buffer_.b},
            {w, &buffer_.weight},
            {QStringLiteral("significanceLevel"), &buffer_.level}};
}

bool ActionSignificanceLevel::compute(AdjacencyGraph& graph)
{
    levels_ = allocateResults<double>(size_t(graph.entryCount));
    run_report::progress(this, QStringLiteral("Computing Significance Levels..."));
    graph.computeSignificanceLevels(levels_);
    liveness = 10;
    entryCursor_ = 0;
    valueCursor_ = 0;
    return true;
}

bool ActionSignificanceLevel::fillRow(size_t node)
{
    const AdjacencyGraph& g = graph();
    const std::vector<int32_t>& ids = nodeIdentifiers();
    const int32_t i = int32_t(node);
    buffer_.a = uint32_t(ids[node]);
    buffer_.b = uint32_t(ids[size_t(g.neighbourStart[i][entryCursor_])]);
    // The rows follow the entries, which lie back to back: fetch the
    // identifier of a neighbour a few rows ahead.
    if (valueCursor_ + 16 < g.entryCount)
        __builtin_prefetch(&ids[size_t(g.neighbourStart[0][valueCursor_ + 16])]);
    buffer_.weight = g.weightStart[i][entryCursor_];
    buffer_.level = levels_[valueCursor_];
    ++valueCursor_;
    if (++entryCursor_ != g.degree(i))
        return false;
    entryCursor_ = 0;
    return true;
}
