// Fuzzes the arc loader fed from tables: the input is the text of an arc
// table (columns found by the names A, B and Weight), read by the table
// reader into input pin 0 of an operator and loaded into a graph. The
// outcome is checked against a plain model of the load worked out from the
// same table: the first bad row's message (or the missing column's, or the
// reader's fault), else the first repeated arc's, else the graph that the
// reference builder makes from the arcs of positive weight, list for list.
// Whatever the outcome, no spool file may be left behind.
//
// Identifiers are accepted up to kMaxNodeIdx, so the degree counter stays
// small. A table with an infinite or NaN weight is checked only for a sound
// outcome (one error line, or a graph whose weights are all positive and
// ordered), not against the model, which leaves those weights open.
#include "app/table/CsvReader.h"
#include "fuzz/FuzzSupport.h"
#include "graph/AdjacencyGraph.h"
#include "graph/ArcLoader.h"
#include "host/ActionItem.h"
#include "host/GlobalParameters.h"
#include "reference/GraphFromArcs.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kMaxNodeIdx = 1u << 20;

class LoaderItem : public ActionItem {
public:
    explicit LoaderItem(GlobalParameters* parameters) : ActionItem(XMLNode::emptyNode(), parameters) {}
    const char* typeName() override { return "FuzzLoader"; }
    ActionItem* createFromXML(XMLNode, GlobalParameters*, int) override { return nullptr; }
};

// What the load must give: its error lines, or the graph of these arcs.
struct Expected {
    QStringList errors;
    std::vector<reference::IdentifiedArc> arcs;
    bool uncertain = false;  // a non-finite weight was met
};

QString cellText(const OneRow& row, int i) { return row.col(i); }

// The first repeated arc of the graph of the arcs, as the loader reports
// it: nodes examined from the largest identifier down, the smallest
// neighbour that a node's list holds twice.
std::optional<QString> repeatedArc(const std::vector<reference::IdentifiedArc>& arcs)
{
    std::map<int64_t, std::vector<int64_t>> lists;
    for (const reference::IdentifiedArc& a : arcs) {
        lists[a.a].push_back(a.b);
        lists[a.b].push_back(a.a);
    }
    for (auto it = lists.rbegin(); it != lists.rend(); ++it) {
        std::vector<int64_t> l = it->second;
        std::sort(l.begin(), l.end());
        const auto twice = std::adjacent_find(l.begin(), l.end());
        if (twice != l.end())
            return QStringLiteral("Error: Arc(%1,%2) is duplicated").arg(it->first).arg(*twice);
    }
    return std::nullopt;
}

Expected model(const uint8_t* data, size_t size)
{
    Expected e;
    CsvReader reader(fuzz::bytesAsFd(data, size), QStringLiteral("arcs"), ',', int64_t(size), 4096);
    OneRow* row = reader.nextRow();
    if (!row && reader.failed()) {
        e.errors << reader.errorMessage();
        return e;
    }
    const OneRow* columns = row ? row : reader.layout();
    int index[3] = {-1, -1, -1};
    const QString names[3] = {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("Weight")};
    for (int k = 0; k < 3 && columns; ++k) {
        index[k] = columns->getIndexOfColumn(names[k]);
        if (index[k] < 0) {
            e.errors << QStringLiteral("ERROR: column '%1' not found.\n").arg(names[k]);
            return e;
        }
    }
    for (; row; row = reader.nextRow()) {
        uint32_t id[2] = {0, 0};
        for (int k = 0; k < 2; ++k) {
            bool ok = false;
            id[k] = row->colAsKey(index[k], &ok);
            if (!ok || id[k] > kMaxNodeIdx) {
                e.errors << QStringLiteral("ERROR: column '%1' contains an invalid number '%2'.")
                                .arg(names[k], cellText(*row, index[k]));
                return e;
            }
        }
        bool ok = false;
        const double w = row->colAsDouble(index[2], &ok);
        if (ok && !std::isfinite(w))
            e.uncertain = true;
        if (!ok) {
            e.errors << QStringLiteral("ERROR: column 'Weight' contains an invalid number '%1'.\n")
                            .arg(cellText(*row, index[2]));
            return e;
        }
        if (w < 0) {
            e.errors << QStringLiteral("ERROR: column 'Weight' contains a negative number '%1'.\n")
                            .arg(cellText(*row, index[2]));
            return e;
        }
        if (w > 0)
            e.arcs.push_back({int64_t(id[0]), int64_t(id[1]), w});
    }
    if (reader.failed()) {
        e.errors << reader.errorMessage();
        return e;
    }
    if (const std::optional<QString> repeated = repeatedArc(e.arcs))
        e.errors << *repeated;
    return e;
}

// A graph as the loader must leave it: ascending identifiers, every weight
// positive, no self-loop or repeated neighbour, each list ordered by weight.
void checkSound(const AdjacencyGraph& g, const std::vector<int32_t>& ids)
{
    fuzz::check(size_t(g.nodeCount) == ids.size(), "identifier table size");
    for (size_t i = 1; i < ids.size(); ++i)
        fuzz::check(ids[i - 1] < ids[i], "identifiers not ascending");
    for (int32_t u = 0; u < g.nodeCount; ++u) {
        fuzz::check(g.degree(u) > 0, "a node without arcs");
        std::vector<int32_t> seen(g.neighbours(u), g.neighbours(u) + g.degree(u));
        std::sort(seen.begin(), seen.end());
        fuzz::check(std::adjacent_find(seen.begin(), seen.end()) == seen.end(), "a repeated neighbour");
        for (int32_t k = 0; k < g.degree(u); ++k) {
            fuzz::check(g.neighbours(u)[k] != u, "a self-loop");
            fuzz::check(g.weights(u)[k] > 0, "a weight not above 0");
            fuzz::check(k == 0 || g.weights(u)[k - 1] <= g.weights(u)[k], "a list out of weight order");
        }
    }
}

void checkAgainstModel(const AdjacencyGraph& g, const std::vector<int32_t>& ids,
                       const std::vector<reference::IdentifiedArc>& arcs)
{
    const std::vector<int64_t> expectedIds = reference::identifiersOf(arcs);
    fuzz::check(std::equal(ids.begin(), ids.end(), expectedIds.begin(), expectedIds.end()),
                "identifier table differs from the model");
    const std::unique_ptr<AdjacencyGraph> expected = reference::graphFromIdentifiedArcs(arcs);
    for (int32_t u = 0; u < g.nodeCount; ++u) {
        fuzz::check(g.degree(u) == expected->degree(u), "degree differs from the model");
        for (int32_t k = 0; k < g.degree(u); ++k) {
            fuzz::check(g.neighbours(u)[k] == expected->neighbours(u)[k], "neighbour differs from the model");
            fuzz::check(g.weights(u)[k] == expected->weights(u)[k], "weight differs from the model");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static fuzz::KeptLog log;
    const QString& dir = fuzz::privateDir();
    log.clear();
    GlobalParameters parameters(dir);
    LoaderItem item(&parameters);
    CsvReader source(fuzz::bytesAsFd(data, size), QStringLiteral("arcs"), ',', int64_t(size), 4);
    item.setInputSource(0, &source);
    std::vector<int32_t> ids;
    const std::unique_ptr<AdjacencyGraph> graph(loadArcGraph(
        &item, QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("Weight"),
        dir + QStringLiteral("/FuzzLoader_Tmp_1_1.gel_morvelin"), ids, kMaxNodeIdx, "Fuzz"));
    fuzz::check(fuzz::entriesIn(dir) == 0, "a file left in the working directory");

    const Expected e = model(data, size);
    if (graph) {
        fuzz::check(log.errors.isEmpty(), "errors logged for a loaded graph", log.errors.join('|'));
        fuzz::check(parameters.runState() == GlobalParameters::Running && !item.errorFlag,
                    "a loaded graph with the run marked failed");
        checkSound(*graph, ids);
        if (!e.uncertain) {
            fuzz::check(e.errors.isEmpty(), "a graph where the model fails", e.errors.join('|'));
            checkAgainstModel(*graph, ids, e.arcs);
        }
    } else {
        fuzz::check(log.errors.size() == 1, "not one error line for a failed load", log.errors.join('|'));
        fuzz::check(parameters.runState() == GlobalParameters::Failed, "a failed load with the run going on");
        if (!e.uncertain)
            fuzz::check(log.errors == e.errors, "the load's error differs from the model",
                        log.errors.join('|') + QStringLiteral(" / ") + e.errors.join('|'));
    }
    return 0;
}
