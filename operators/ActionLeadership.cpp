#include "operators/ActionLeadership.h"

#include "analysis/CommunityTable.h"
#include "editors/Interface_ActionLeadership.h"
#include "graph/AdjacencyGraph.h"
#include "graph/AllocationStop.h"
#include "graph/ArcLoader.h"
#include "host/HostServices.h"
#include "host/MainUI.h"
#include "operators/OperatorFrame.h"

#include <QPixmap>

#include <charconv>
#include <cstdlib>
#include <memory>
#include <new>

namespace {

// minDelta as the stream writes it (six significant digits), or, when those
// would not read back to the same value, the shortest text that does: a
// saved document must reproduce the parameter.
std::wstring minDeltaText(double value)
{
    XMLOutStream six;
    six << value;
    const std::wstring wide = six.str();
    const std::string narrow(wide.begin(), wide.end());  // digits, sign, point, e
    double back = 0.0;
    std::from_chars(narrow.data(), narrow.data() + narrow.size(), back);
    if (back == value)
        return wide;
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::wstring(text, end);
}

}  // namespace

ActionLeadership::ActionLeadership(XMLNode node, GlobalParameters* parameters)
    : ActionItem(node, parameters)
{
    nbPinIn = 2;
    a = xmltoa(node.getAttribute("a"), a);
    b = xmltoa(node.getAttribute("b"), b);
    w = xmltoa(node.getAttribute("w"), w);
    nodeID = xmltoa(node.getAttribute("nodeID"), nodeID);
    communityID = xmltoa(node.getAttribute("communityID"), communityID);
    separateDisconnectedComponents =
        xmltob(node.getAttribute("separateDisconnectedComponents"), 0) != 0;
    for (int k = 6; k >= 1; --k) {
        const QByteArray name = QStringLiteral("algo%1").arg(k).toLatin1();
        algo(k) = xmltob(node.getAttribute(name.constData()), 0) != 0;
    }
    minDelta = xmltof(node.getAttribute("minDelta"), minDelta);
    maxNIteration = xmltoi(node.getAttribute("maxNIteration"), maxNIteration);
    maxNodeIdx = uint32_t(xmltoi(node.getAttribute("maxNodeIdx"), int(frame::DefaultMaxNodeIdx)));
}

ActionLeadership::~ActionLeadership() { close(); }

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

QWidget* ActionLeadership::createEditor(QWidget* parent)
{
    return new (std::nothrow) Interface_ActionLeadership(parent, this);
}

QPixmap* ActionLeadership::icon(double value)
{
    static QPixmap* image = new QPixmap(QStringLiteral(":/SNA/Crown.png"));
    static QPixmap* empty = new QPixmap();
    return resizeIcon(value, image, empty);
}

QString ActionLeadership::description()
{
    return QStringLiteral("Compute Leadership index from a social graph");
}

void ActionLeadership::openOperatorHelp()
{
    openHelp(QStringLiteral("6_business_leaders_mainly_for_"), QString::fromLatin1(frame::HelpDocument));
}

QStringList ActionLeadership::categories() { return {QString::fromLatin1(frame::Category)}; }

QStringList ActionLeadership::keywords()
{
    static const QStringList list = {"compute", "leader", "index",   "social",
                                     "graph",   "sna",    "network", "telecom"};
    return list;
}

void ActionLeadership::saveXML(XMLOutStream& stream, const QString& name)
{
    saveAI(stream, name, frame::SaveFormatNumber);
    frame::writeTextAttribute(stream, L"a", a);
    frame::writeTextAttribute(stream, L"b", b);
    frame::writeTextAttribute(stream, L"w", w);
    frame::writeTextAttribute(stream, L"nodeID", nodeID);
    frame::writeTextAttribute(stream, L"communityID", communityID);
    if (maxNodeIdx != frame::DefaultMaxNodeIdx)
        stream << L" maxNodeIdx='" << maxNodeIdx << L"'";
    for (int k = 6; k >= 1; --k)
        if (algo(k))
            stream << L" algo" << k << L"='1'";
    if (minDelta != 1e-8)
        stream << L" minDelta='" << minDeltaText(minDelta) << L"'";
    if (maxNIteration != 1000)
        stream << L" maxNIteration='" << maxNIteration << L"'";
    if (separateDisconnectedComponents)
        stream << L" separateDisconnectedComponents='1'";
    stream << L"/>\n";
}

bool ActionLeadership::init()
{
    ActionItem::init();
    firstCall_ = true;
    rowCursor_ = -1;
    // A run that ended early (failed or stopped while rows were emitted)
    // never reached close: start without its results.
    releaseResults();
    for (int k = 1; k <= 6; ++k)
        if (algo(k))
            return false;
    MainUI::addLog(1, QStringLiteral("ERROR: nothing to compute?\n"));
    markRunFailed();
    return true;
}

bool ActionLeadership::close()
{
    ActionItem::close();
    releaseResults();
    return false;
}

void ActionLeadership::releaseResults()
{
    nodeIds_.clear();
    nodeIds_.shrink_to_fit();
    std::free(results_);
    results_ = nullptr;
    for (double*& r : variantResult_)
        r = nullptr;
}

void ActionLeadership::installRowCallback() { rowCallback = &ActionLeadership::callback; }

float ActionLeadership::currentCompletion()
{
    return frame::completion(this, rowCursor_, nodeIds_.size());
}

ActionItem* ActionLeadership::createFromXML(XMLNode node, GlobalParameters* parameters, int)
{
    return new (std::nothrow) ActionLeadership(node, parameters);
}

bool ActionLeadership::callback(ActionItem* item)
{
    return static_cast<ActionLeadership*>(item)->nextRow();
}

bool ActionLeadership::nextRow()
{
    if (firstCall_) {
        std::vector<frame::Column> columns = {{QStringLiteral("id"), MetaInfo::Key, &buffer_.id}};
        for (int k = 1; k <= 6; ++k)
            if (algo(k))
                columns.push_back({QStringLiteral("Leadership_(%1)").arg(k), MetaInfo::Double,
                                   &buffer_.value[k]});
        frame::declareColumns(this, columns);
        if (!mustComputeFull()) {
            buffer_ = {};
            setRowReadyForOutput(0);
            return true;
        }
        firstCall_ = false;
        return compute();
    }
    if (size_t(rowCursor_) == nodeIds_.size()) {
        close();
        return true;
    }
    const size_t i = size_t(rowCursor_);
    buffer_.id = nodeIds_[i];
    for (int k = 1; k <= 6; ++k)
        if (variantResult_[k])
            buffer_.value[k] = variantResult_[k][i];
    setRowReadyForOutput(0);
    ++rowCursor_;
    return false;
}

// The first call of a full run: load, read the communities, rank every
// requested variant. Returns the callback's result.
bool ActionLeadership::compute()
{
    const QString path = frame::spoolPath(this, "/NodeAnalysis_Tmp_%1_%2.gel_morvelin");
    std::unique_ptr<AdjacencyGraph> graph(
        loadArcGraph(this, a, b, w, path, nodeIds_, maxNodeIdx, alloc_title::Leadership));
    if (!graph)
        return true;

    int32_t* community = nullptr;
    int32_t communityCount = 0;
    if (readCommunityTable(this, nodeID, communityID, nodeIds_, &community, &communityCount) !=
        CommunityTableResult::Ok) {
        std::free(community);
        graph->releaseComponentSizes();
        graph.reset();
        nodeIds_.clear();
        return true;
    }

    const size_t n = size_t(graph->nodeCount);
    int requested = 0;
    for (int k = 1; k <= 6; ++k)
        requested += algo(k);
    results_ = guardedArray<double>(size_t(requested) * n, alloc_title::Leadership);
    int slot = 0;
    for (int k = 1; k <= 6; ++k)
        variantResult_[k] = algo(k) ? results_ + n * size_t(slot++) : nullptr;

    if (separateDisconnectedComponents) {
        int32_t largest = 0;
        const int32_t components = graph->computeComponentSizes(&largest);
        MainUI::addLog(4, QStringLiteral("Number of disconnected components=%1, largest component size=%2")
                              .arg(components)
                              .arg(largest));
    }
    for (int k = 1; k <= 6; ++k) {
        liveness = 10;
        if (algo(k))
            graph->computeLeadership(variantResult_[k], community, communityCount, minDelta,
                                     maxNIteration, k >= 4, (k - 1) % 3);
    }
    MainUI::addLog(4, QStringLiteral("Finished Computing Leaderships..."));
    liveness = 10;

    std::free(community);
    graph->releaseComponentSizes();
    graph.reset();
    rowCursor_ = 0;
    return false;
}
