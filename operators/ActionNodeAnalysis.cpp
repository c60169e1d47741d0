#include "operators/ActionNodeAnalysis.h"

#include "editors/Interface_ActionNodeAnalysis.h"
#include "graph/AdjacencyGraph.h"
#include "graph/AllocationStop.h"
#include "graph/RunReport.h"
#include "host/MainUI.h"

namespace {

// A count as the 32-bit output column holds it.
int32_t columnValue(int64_t count) { return count > INT32_MAX ? INT32_MAX : int32_t(count); }

using schema::Range;
using schema::Saved;

const schema::Schema nodeAnalysisParameters = schema::makeSchema(
    {
        // attribute, field, default, saved, editor range, meaning, widget, column pin
        {"ncut", schema::field(&ActionNodeAnalysis::ncut), "200", Saved::Always, Range{10, 99999},
         "largest number of weighted core levels", "sbNCut", -1, schema::Defined{1, INT32_MAX}},
        {"ncpu", schema::field(&ActionNodeAnalysis::ncpu), "-1", Saved::UnlessDefault, Range{-1, 99},
         "thread count; below 1 means all processors", "sbNCpu", -1},
    },
    /* read */ "a b w ncut ncpu maxNodeIdx",
    /* save */ "ncpu a b w ncut maxNodeIdx");

}  // namespace

const frame::Descriptor ActionNodeAnalysis::descriptor = {
    .typeName = "NodeAnalysis",
    .description = "Compute centrality measures in a social graph",
    .helpAnchor = "4_centrality_measure",
    .iconResource = ":/SNA/NodeAnalysis.png",
    .keywords = "compute leader louvain leuven core central social graph sna network telecom",
    .spoolName = "/NodeAnalysis_Tmp_%1_%2.gel_morvelin",
    .allocationTitle = alloc_title::NodeAnalysis,
    .inputPins = 1,
    .rowsReadTheGraph = false,
    .create = &frame::create<ActionNodeAnalysis>,
    .createEditor = &frame::createEditor<Interface_ActionNodeAnalysis, ActionNodeAnalysis>,
    .parameters = nodeAnalysisParameters,
    .kept = {},
};

ActionNodeAnalysis::ActionNodeAnalysis(XMLNode node, GlobalParameters* parameters)
    : OperatorFrame(node, parameters, descriptor)
{
    readParameters(node);
}

std::vector<frame::Column> ActionNodeAnalysis::outputColumns()
{
    return {{QStringLiteral("id"), &buffer_.id},
            {QStringLiteral("socialDegree"), &buffer_.socialDegree},
            {QStringLiteral("maxSocialDegreeNeighBor"), &buffer_.maxSocialDegreeNeighBor},
            {QStringLiteral("isSocialLeader_NonStrict"), &buffer_.nonStrict},
            {QStringLiteral("isSocialLeader_Strict"), &buffer_.strict},
            {QStringLiteral("coreNumber_std"), &buffer_.coreNumber},
            {QStringLiteral("CoreNumber_weighted"), &buffer_.weightedCore}};
}

bool ActionNodeAnalysis::compute(AdjacencyGraph& graph)
{
    const size_t n = size_t(graph.nodeCount);
    char* block = allocateResults<char>(28 * n);
    weightedCore_ = reinterpret_cast<double*>(block);
    socialDegree_ = reinterpret_cast<int64_t*>(block + 8 * n);
    maxNeighbourSocialDegree_ = reinterpret_cast<int64_t*>(block + 16 * n);
    coreNumber_ = reinterpret_cast<int32_t*>(block + 24 * n);

    run_report::progress(this, QStringLiteral("Computing Social Degrees..."));
    graph.computeSocialDegrees(socialDegree_, maxNeighbourSocialDegree_, ncpu);
    int64_t capped = 0;
    for (size_t i = 0; i < n; ++i)
        capped += socialDegree_[i] > INT32_MAX || maxNeighbourSocialDegree_[i] > INT32_MAX;
    if (capped > 0)
        MainUI::addLog(1, QStringLiteral("WARNING: social degrees above 2147483647 do not fit "
                                         "the output columns and were written as 2147483647 "
                                         "for %1 nodes.")
                              .arg(capped));
    run_report::progress(this, QStringLiteral("Computing Core numbers..."));
    graph.computeCoreNumbers(coreNumber_);
    run_report::progress(this, QStringLiteral("Computing Weighted Core numbers..."));
    graph.computeWeightedCoreNumbers(weightedCore_, ncut);
    run_report::progress(this, QStringLiteral("NodeAnalysis computations are finished..."));
    liveness = 10;
    return true;
}

bool ActionNodeAnalysis::fillRow(size_t i)
{
    const int64_t d = socialDegree_[i], m = maxNeighbourSocialDegree_[i];
    buffer_.id = nodeIdentifiers()[i];
    buffer_.socialDegree = columnValue(d);
    buffer_.maxSocialDegreeNeighBor = columnValue(m);
    buffer_.nonStrict = d >= m && d != 0;
    buffer_.strict = d > m;
    buffer_.coreNumber = coreNumber_[i];
    buffer_.weightedCore = weightedCore_[i];
    return true;
}
