#include "operators/ActionSignificanceLevel.h"

#include "analysis/SignificanceLevels.h"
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
    // The levels are evaluated as the rows are filled, from one record per
    // node (strength, degree and identifier): no level per entry is held.
    const std::vector<int32_t>& ids = nodeIdentifiers();
    ends_ = allocateResults<significance::End>(size_t(graph.nodeCount));
    run_report::progress(this, QStringLiteral("Computing Significance Levels..."));
    significance::fillEnds(graph, ends_);
    for (int32_t i = 0; i < graph.nodeCount; ++i)
        ends_[i].tag = ids[size_t(i)];
    liveness = 10;
    entryCursor_ = 0;
    valueCursor_ = 0;
    return true;
}

bool ActionSignificanceLevel::fillRow(size_t node)
{
    const AdjacencyGraph& g = graph();
    const int32_t i = int32_t(node);
    const int32_t e = entryCursor_;
    const double* wt = g.weightStart[i];
    const significance::End& other = ends_[g.neighbourStart[i][e]];
    // The rows follow the entries, which lie back to back: fetch the record
    // of the neighbour a few rows ahead.
    constexpr int64_t Ahead = 16;
    if (valueCursor_ + Ahead < g.entryCount)
        __builtin_prefetch(&ends_[g.neighbourStart[0][valueCursor_ + Ahead]]);
    const double w = wt[e];
    if (e == 0 || w != wt[e - 1])
        alphaOwn_ = significance::alpha(ends_[i], w);
    buffer_.a = uint32_t(ends_[i].tag);
    buffer_.b = uint32_t(other.tag);
    buffer_.weight = w;
    buffer_.level = significance::level(alphaOwn_, significance::alpha(other, w));
    ++valueCursor_;
    if (++entryCursor_ != g.degree(i))
        return false;
    entryCursor_ = 0;
    return true;
}
