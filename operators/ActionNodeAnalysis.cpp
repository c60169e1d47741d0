#include "operators/ActionNodeAnalysis.h"

#include "editors/Interface_ActionNodeAnalysis.h"
#include "graph/AdjacencyGraph.h"
#include "graph/AllocationStop.h"
#include "graph/ArcLoader.h"
#include "host/HostServices.h"
#include "host/MainUI.h"
#include "operators/OperatorFrame.h"

#include <QPixmap>

#include <cstdlib>
#include <memory>
#include <new>

namespace {

// A count as the 32-bit output column holds it.
int32_t columnValue(int64_t count) { return count > INT32_MAX ? INT32_MAX : int32_t(count); }

}  // namespace

ActionNodeAnalysis::ActionNodeAnalysis(XMLNode node, GlobalParameters* parameters)
    : ActionItem(node, parameters)
{
    a = xmltoa(node.getAttribute("a"), a);
    b = xmltoa(node.getAttribute("b"), b);
    w = xmltoa(node.getAttribute("w"), w);
    ncut = xmltoi(node.getAttribute("ncut"), ncut);
    ncpu = xmltoi(node.getAttribute("ncpu"), ncpu);
    maxNodeIdx = uint32_t(xmltoi(node.getAttribute("maxNodeIdx"), int(frame::DefaultMaxNodeIdx)));
}

ActionNodeAnalysis::~ActionNodeAnalysis() { close(); }

QWidget* ActionNodeAnalysis::createEditor(QWidget* parent)
{
    return new (std::nothrow) Interface_ActionNodeAnalysis(parent, this);
}

QPixmap* ActionNodeAnalysis::icon(double value)
{
    static QPixmap* image = new QPixmap(QStringLiteral(":/SNA/NodeAnalysis.png"));
    static QPixmap* empty = new QPixmap();
    return resizeIcon(value, image, empty);
}

QString ActionNodeAnalysis::description()
{
    return QStringLiteral("Compute centrality measures in a social graph");
}

void ActionNodeAnalysis::openOperatorHelp()
{
    openHelp(QStringLiteral("4_centrality_measure"), QString::fromLatin1(frame::HelpDocument));
}

QStringList ActionNodeAnalysis::categories() { return {QString::fromLatin1(frame::Category)}; }

QStringList ActionNodeAnalysis::keywords()
{
    static const QStringList list = {"compute", "leader", "louvain", "leuven", "core",   "central",
                                     "social",  "graph",  "sna",     "network", "telecom"};
    return list;
}

void ActionNodeAnalysis::saveXML(XMLOutStream& stream, const QString& name)
{
    saveAI(stream, name, frame::SaveFormatNumber);
    if (ncpu != -1)
        stream << L" ncpu='" << ncpu << L"'";
    frame::writeTextAttribute(stream, L"a", a);
    frame::writeTextAttribute(stream, L"b", b);
    frame::writeTextAttribute(stream, L"w", w);
    stream << L" ncut='" << ncut << L"'";
    if (maxNodeIdx != frame::DefaultMaxNodeIdx)
        stream << L" maxNodeIdx='" << maxNodeIdx << L"'";
    stream << L"/>\n";
}

bool ActionNodeAnalysis::init()
{
    ActionItem::init();
    firstCall_ = true;
    rowCursor_ = -1;
    std::free(results_);
    results_ = nullptr;
    return false;
}

bool ActionNodeAnalysis::close()
{
    ActionItem::close();
    nodeIds_.clear();
    nodeIds_.shrink_to_fit();
    std::free(results_);
    results_ = nullptr;
    weightedCore_ = nullptr;
    socialDegree_ = maxNeighbourSocialDegree_ = nullptr;
    coreNumber_ = nullptr;
    return false;
}

void ActionNodeAnalysis::installRowCallback() { rowCallback = &ActionNodeAnalysis::callback; }

float ActionNodeAnalysis::currentCompletion()
{
    return frame::completion(this, rowCursor_, nodeIds_.size());
}

ActionItem* ActionNodeAnalysis::createFromXML(XMLNode node, GlobalParameters* parameters, int)
{
    return new (std::nothrow) ActionNodeAnalysis(node, parameters);
}

bool ActionNodeAnalysis::callback(ActionItem* item)
{
    return static_cast<ActionNodeAnalysis*>(item)->nextRow();
}

bool ActionNodeAnalysis::nextRow()
{
    if (firstCall_) {
        frame::declareColumns(
            this, {{QStringLiteral("id"), MetaInfo::Key, &buffer_.id},
                   {QStringLiteral("socialDegree"), MetaInfo::Key, &buffer_.socialDegree},
                   {QStringLiteral("maxSocialDegreeNeighBor"), MetaInfo::Key, &buffer_.maxSocialDegreeNeighBor},
                   {QStringLiteral("isSocialLeader_NonStrict"), MetaInfo::Key, &buffer_.nonStrict},
                   {QStringLiteral("isSocialLeader_Strict"), MetaInfo::Key, &buffer_.strict},
                   {QStringLiteral("coreNumber_std"), MetaInfo::Key, &buffer_.coreNumber},
                   {QStringLiteral("CoreNumber_weighted"), MetaInfo::Double, &buffer_.weightedCore}});
        if (!mustComputeFull()) {
            buffer_ = {};
            setRowReadyForOutput(0);
            return true;
        }
        firstCall_ = false;
        const QString path = frame::spoolPath(this, "/NodeAnalysis_Tmp_%1_%2.gel_morvelin");
        std::unique_ptr<AdjacencyGraph> graph(
            loadArcGraph(this, a, b, w, path, nodeIds_, maxNodeIdx, alloc_title::NodeAnalysis));
        if (!graph)
            return true;
        const size_t n = size_t(graph->nodeCount);
        char* block = static_cast<char*>(guardedMalloc(28 * n, alloc_title::NodeAnalysis));
        results_ = block;
        weightedCore_ = reinterpret_cast<double*>(block);
        socialDegree_ = reinterpret_cast<int64_t*>(block + 8 * n);
        maxNeighbourSocialDegree_ = reinterpret_cast<int64_t*>(block + 16 * n);
        coreNumber_ = reinterpret_cast<int32_t*>(block + 24 * n);

        liveness = 10;
        MainUI::addLog(4, QStringLiteral("Computing Social Degrees..."));
        graph->computeSocialDegrees(socialDegree_, maxNeighbourSocialDegree_, ncpu);
        int64_t capped = 0;
        for (size_t i = 0; i < n; ++i)
            capped += socialDegree_[i] > INT32_MAX || maxNeighbourSocialDegree_[i] > INT32_MAX;
        if (capped > 0)
            MainUI::addLog(1, QStringLiteral("WARNING: social degrees above 2147483647 do not fit "
                                             "the output columns and were written as 2147483647 "
                                             "for %1 nodes.")
                                  .arg(capped));
        liveness = 10;
        MainUI::addLog(4, QStringLiteral("Computing Core numbers..."));
        graph->computeCoreNumbers(coreNumber_);
        liveness = 10;
        MainUI::addLog(4, QStringLiteral("Computing Weighted Core numbers..."));
        graph->computeWeightedCoreNumbers(weightedCore_, ncut);
        liveness = 10;
        MainUI::addLog(4, QStringLiteral("NodeAnalysis computations are finished..."));
        liveness = 10;
        graph.reset();
        rowCursor_ = 0;
        return false;
    }
    if (size_t(rowCursor_) == nodeIds_.size()) {
        close();
        return true;
    }
    const size_t i = size_t(rowCursor_);
    const int64_t d = socialDegree_[i], m = maxNeighbourSocialDegree_[i];
    buffer_.id = nodeIds_[i];
    buffer_.socialDegree = columnValue(d);
    buffer_.maxSocialDegreeNeighBor = columnValue(m);
    buffer_.nonStrict = d >= m && d != 0;
    buffer_.strict = d > m;
    buffer_.coreNumber = coreNumber_[i];
    buffer_.weightedCore = weightedCore_[i];
    setRowReadyForOutput(0);
    ++rowCursor_;
    return false;
}
