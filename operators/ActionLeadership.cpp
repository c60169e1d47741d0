#include "operators/ActionLeadership.h"

#include "analysis/CommunityTable.h"
#include "editors/Interface_ActionLeadership.h"
#include "graph/AdjacencyGraph.h"
#include "graph/AllocationStop.h"
#include "host/MainUI.h"

#include <charconv>
#include <cstdlib>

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

const frame::Descriptor ActionLeadership::descriptor = {
    .typeName = "Leadership",
    .description = "Compute Leadership index from a social graph",
    .helpAnchor = "6_business_leaders_mainly_for_",
    .iconResource = ":/SNA/Crown.png",
    .keywords = "compute leader index social graph sna network telecom",
    // NodeAnalysis's name on purpose: the spool name is part of the
    // operator's fixed behaviour, not a copying slip.
    .spoolName = "/NodeAnalysis_Tmp_%1_%2.gel_morvelin",
    .allocationTitle = alloc_title::Leadership,
    .inputPins = 2,  // pin 0 arcs, pin 1 node/community pairs
    .rowsReadTheGraph = false,
    .create = &frame::create<ActionLeadership>,
    .createEditor = &frame::createEditor<Interface_ActionLeadership, ActionLeadership>,
    .kept = {},
};

ActionLeadership::ActionLeadership(XMLNode node, GlobalParameters* parameters)
    : OperatorFrame(node, parameters, descriptor)
{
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
    for (int k = 1; k <= 6; ++k) {
        liveness = 10;
        if (algo(k))
            graph.computeLeadership(variantResult_[k], community, communityCount, minDelta, maxNIteration,
                                    k >= 4, (k - 1) % 3);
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
