// The parameter query: each operator type's schema as the plain C records of
// plugin/ParameterQuery.h, built once on the first call.

#include "plugin/ParameterQuery.h"

#include "host/MetaInfo.h"
#include "operators/ParameterSchema.h"
#include "operators/OperatorFrame.h"
#include "plugin/MorvelinPluginSNA.h"

#include <QtGlobal>

#include <cstring>
#include <iterator>
#include <vector>

static_assert(int(schema::Kind::String) == SNA_PARAMETER_STRING && int(schema::Kind::UInt32) == SNA_PARAMETER_UINT32 &&
              int(schema::Kind::Int32) == SNA_PARAMETER_INT32 && int(schema::Kind::Double) == SNA_PARAMETER_DOUBLE &&
              int(schema::Kind::Bool) == SNA_PARAMETER_BOOL);

namespace {

std::vector<SnaParameter> records(const schema::Schema& schema)
{
    std::vector<SnaParameter> list;
    for (const schema::Parameter& p : schema.parameters)
        list.push_back({p.attribute, int(p.kind()), p.defaultText, p.meaning, p.range ? 1 : 0,
                        p.range ? p.range->minimum : 0, p.range ? p.range->maximum : 0, p.defined ? 1 : 0,
                        p.defined ? p.defined->minimum : 0, p.defined ? p.defined->maximum : 0,
                        p.readAsAtMost, p.widget, p.pin});
    return list;
}

}  // namespace

extern "C" Q_DECL_EXPORT const SnaParameter* sna_operator_parameters(int type, int* count)
{
    static const std::vector<std::vector<SnaParameter>> all = [] {
        std::vector<std::vector<SnaParameter>> types;
        for (int t = 0; const frame::Descriptor* descriptor = MorvelinPluginSNA::operatorType(t); ++t)
            types.push_back(records(descriptor->parameters));
        return types;
    }();
    if (type < 0 || size_t(type) >= all.size()) {
        *count = 0;
        return nullptr;
    }
    *count = int(all[size_t(type)].size());
    return all[size_t(type)].data();
}

// The output columns of each operator type, in the row's order: what each
// value is and how it is defined, in the words a user of the table needs.
namespace {

constexpr int kKey = MetaInfo::Key;
constexpr int kDouble = MetaInfo::Double;

const SnaColumn kNodeAnalysisColumns[] = {
    {"id", nullptr, kKey, "integer (node identifier)",
     "the node's identifier; one row per node with at least one arc of positive weight, in ascending identifier"},
    {"socialDegree", nullptr, kKey, "integer (count)",
     "social degree: the number of triangles through the node, that is of arcs joining two of its neighbours "
     "(weights ignored); a count above 2147483647 is written as 2147483647 with a warning"},
    {"maxSocialDegreeNeighBor", nullptr, kKey, "integer (count)",
     "the largest socialDegree among the node's neighbours"},
    {"isSocialLeader_NonStrict", nullptr, kKey, "integer flag, 1 or 0",
     "1 when socialDegree >= maxSocialDegreeNeighBor and socialDegree > 0 (no neighbour lies on more triangles), "
     "else 0"},
    {"isSocialLeader_Strict", nullptr, kKey, "integer flag, 1 or 0",
     "1 when socialDegree > maxSocialDegreeNeighBor (the node lies on more triangles than every neighbour), else 0"},
    {"coreNumber_std", nullptr, kKey, "integer",
     "standard core number (k-core): the largest k for which the node belongs to a subgraph where every node has "
     "at least k neighbours (weights ignored)"},
    {"CoreNumber_weighted", nullptr, kDouble, "floating point",
     "weighted core number, a strength: the k-core peeling with the node's strength (the sum of its arc weights) in place of "
     "its degree; the levels are the nodes' strengths (at most ncut of them, spread over the sorted strengths "
     "when there are more nodes), and the value is the first level, ascending, at which the node's strength "
     "among the nodes not yet removed is at or below it"},
};

const SnaColumn kSignificanceLevelColumns[] = {
    {nullptr, "a", kKey, "integer (node identifier)",
     "one end of the arc: the node whose arcs are listed; every arc gives two rows, one from each end, nodes in "
     "ascending identifier and each node's arcs by weight"},
    {nullptr, "b", kKey, "integer (node identifier)", "the other end of the arc"},
    {nullptr, "w", kDouble, "floating point", "the arc's weight as read"},
    {"significanceLevel", nullptr, kDouble, "floating point, 0 to 1",
     "the level of the disparity filter's local test, the same in both rows of the arc: 1 - min(alpha_a, "
     "alpha_b), where alpha_x = (1 - w/s_x)^(k_x - 1) for the end x of degree k_x >= 2 and strength s_x (the "
     "sum of its arc weights), and alpha_x = 1 when k_x < 2; alpha_x is the probability that one of x's arcs "
     "carries a share w/s_x or more when x's strength is spread uniformly at random over its arcs, so the arc "
     "passes the filter at significance alpha when the level exceeds 1 - alpha"},
};

// Every variant: the fixed point (minDelta, maxNIteration) of a node's value
// = the sum, over every other community that it has arcs into, of its best
// contact's value there, normalised per community.
#define SNA_LEADERSHIP(k)                                                                                  \
    "leadership, variant " #k " (algo" #k "): the fixed point (minDelta, maxNIteration) of: a node's value = " \
    "the sum, over every other community that it has arcs into, of its best contact's value there, "        \
    "normalised per community; "
#define SNA_BEST_HEAVIEST "best contact = the neighbour at the end of the heaviest arc into that community; "
#define SNA_BEST_RANKING "best contact = the neighbour there of highest value; "
#define SNA_BEST_WEIGHTED                                                                                   \
    "best contact = the neighbour there of highest value times arc weight, the product divided by the "     \
    "node's strength (the sum of its arc weights); "
#define SNA_NORMALISED_TO_ONE "the best node of every community gets 1"
#define SNA_NORMALISED_TO_SIZE                                                                              \
    "the best node of community c gets size(c)/N, N the node count (size(c) over its component's size "     \
    "with separateDisconnectedComponents)"

const SnaColumn kLeadershipColumns[] = {
    {"id", nullptr, kKey, "integer (node identifier)",
     "the node's identifier; one row per node of the arc graph, in ascending identifier"},
    {"Leadership_(1)", nullptr, kDouble, "floating point", SNA_LEADERSHIP(1) SNA_BEST_HEAVIEST SNA_NORMALISED_TO_ONE},
    {"Leadership_(2)", nullptr, kDouble, "floating point", SNA_LEADERSHIP(2) SNA_BEST_RANKING SNA_NORMALISED_TO_ONE},
    {"Leadership_(3)", nullptr, kDouble, "floating point", SNA_LEADERSHIP(3) SNA_BEST_WEIGHTED SNA_NORMALISED_TO_ONE},
    {"Leadership_(4)", nullptr, kDouble, "floating point", SNA_LEADERSHIP(4) SNA_BEST_HEAVIEST SNA_NORMALISED_TO_SIZE},
    {"Leadership_(5)", nullptr, kDouble, "floating point", SNA_LEADERSHIP(5) SNA_BEST_RANKING SNA_NORMALISED_TO_SIZE},
    {"Leadership_(6)", nullptr, kDouble, "floating point", SNA_LEADERSHIP(6) SNA_BEST_WEIGHTED SNA_NORMALISED_TO_SIZE},
};

}  // namespace

extern "C" Q_DECL_EXPORT const SnaColumn* sna_operator_columns(int type, int* count)
{
    struct Table {
        const char* typeName;
        const SnaColumn* columns;
        int count;
    };
    static const Table tables[] = {
        {"NodeAnalysis", kNodeAnalysisColumns, int(std::size(kNodeAnalysisColumns))},
        {"SignificanceLevel", kSignificanceLevelColumns, int(std::size(kSignificanceLevelColumns))},
        {"Leadership", kLeadershipColumns, int(std::size(kLeadershipColumns))},
    };
    const frame::Descriptor* descriptor = MorvelinPluginSNA::operatorType(type);
    for (const Table& table : tables)
        if (descriptor && std::strcmp(descriptor->typeName, table.typeName) == 0) {
            *count = table.count;
            return table.columns;
        }
    *count = 0;
    return nullptr;
}
