#include "operators/ActionSignificanceLevel.h"

#include "editors/Interface_ActionSignificanceLevel.h"
#include "graph/AdjacencyGraph.h"
#include "graph/AllocationStop.h"
#include "graph/ArcLoader.h"
#include "host/HostServices.h"
#include "host/MainUI.h"
#include "operators/OperatorFrame.h"

#include <QPixmap>

#include <cstdlib>
#include <new>

ActionSignificanceLevel::ActionSignificanceLevel(XMLNode node, GlobalParameters* parameters)
    : ActionItem(node, parameters)
{
    a = xmltoa(node.getAttribute("a"), a);
    b = xmltoa(node.getAttribute("b"), b);
    w = xmltoa(node.getAttribute("w"), w);
    maxNodeIdx = uint32_t(xmltoi(node.getAttribute("maxNodeIdx"), int(frame::DefaultMaxNodeIdx)));
}

ActionSignificanceLevel::~ActionSignificanceLevel()
{
    // The graph and the levels are released by close(); a host that
    // destroys an operator without closing it still gets them back.
    close();
}

QWidget* ActionSignificanceLevel::createEditor(QWidget* parent)
{
    return new (std::nothrow) Interface_ActionSignificanceLevel(parent, this);
}

QPixmap* ActionSignificanceLevel::icon(double value)
{
    static QPixmap* image = new QPixmap(QStringLiteral(":/SNA/SignificanceLevel.png"));
    static QPixmap* empty = new QPixmap();
    return resizeIcon(value, image, empty);
}

QString ActionSignificanceLevel::description()
{
    return QStringLiteral("Compute Arc Significance in a social graph");
}

void ActionSignificanceLevel::openOperatorHelp()
{
    openHelp(QStringLiteral("7_arc_significance_"), QString::fromLatin1(frame::HelpDocument));
}

QStringList ActionSignificanceLevel::categories() { return {QString::fromLatin1(frame::Category)}; }

QStringList ActionSignificanceLevel::keywords()
{
    static const QStringList list = {"compute", "arc", "significance", "social",
                                     "graph",   "sna", "network",      "telecom"};
    return list;
}

void ActionSignificanceLevel::saveXML(XMLOutStream& stream, const QString& name)
{
    saveAI(stream, name, frame::SaveFormatNumber);
    frame::writeTextAttribute(stream, L"a", a);
    frame::writeTextAttribute(stream, L"b", b);
    frame::writeTextAttribute(stream, L"w", w);
    if (maxNodeIdx != frame::DefaultMaxNodeIdx)
        stream << L" maxNodeIdx='" << maxNodeIdx << L"'";
    stream << L"/>\n";
}

bool ActionSignificanceLevel::init()
{
    ActionItem::init();
    firstCall_ = true;
    nodeCursor_ = -1;
    return false;
}

bool ActionSignificanceLevel::close()
{
    ActionItem::close();
    nodeIds_.clear();
    nodeIds_.shrink_to_fit();
    std::free(levels_);
    levels_ = nullptr;
    delete graph_;
    graph_ = nullptr;
    return false;
}

void ActionSignificanceLevel::installRowCallback() { rowCallback = &ActionSignificanceLevel::callback; }

float ActionSignificanceLevel::currentCompletion()
{
    return frame::completion(this, nodeCursor_, nodeIds_.size());
}

ActionItem* ActionSignificanceLevel::createFromXML(XMLNode node, GlobalParameters* parameters, int)
{
    return new (std::nothrow) ActionSignificanceLevel(node, parameters);
}

bool ActionSignificanceLevel::callback(ActionItem* item)
{
    return static_cast<ActionSignificanceLevel*>(item)->nextRow();
}

bool ActionSignificanceLevel::nextRow()
{
    if (firstCall_) {
        frame::declareColumns(this, {{a, MetaInfo::Key, &buffer_.a},
                                     {b, MetaInfo::Key, &buffer_.b},
                                     {w, MetaInfo::Double, &buffer_.weight},
                                     {QStringLiteral("significanceLevel"), MetaInfo::Double, &buffer_.level}});
        if (!mustComputeFull()) {
            buffer_ = {};
            setRowReadyForOutput(0);
            return true;
        }
        firstCall_ = false;
        const QString path = frame::spoolPath(this, "/SignificanceLevel_Tmp_%1_%2.gel_morvelin");
        graph_ = loadArcGraph(this, a, b, w, path, nodeIds_, maxNodeIdx,
                              alloc_title::SignificanceLevel);
        if (!graph_)
            return true;
        levels_ = guardedArray<double>(size_t(graph_->entryCount), alloc_title::SignificanceLevel);
        liveness = 10;
        MainUI::addLog(4, QStringLiteral("Computing Significance Levels..."));
        graph_->computeSignificanceLevels(levels_);
        liveness = 10;
        nodeCursor_ = 0;
        entryCursor_ = 0;
        valueCursor_ = 0;
        return false;
    }
    if (size_t(nodeCursor_) == nodeIds_.size()) {
        close();
        return true;
    }
    const int32_t i = nodeCursor_;
    buffer_.a = uint32_t(nodeIds_[size_t(i)]);
    buffer_.b = uint32_t(nodeIds_[size_t(graph_->neighbourStart[i][entryCursor_])]);
    // The rows follow the entries, which lie back to back: fetch the
    // identifier of a neighbour a few rows ahead.
    if (valueCursor_ + 16 < graph_->entryCount)
        __builtin_prefetch(&nodeIds_[size_t(graph_->neighbourStart[0][valueCursor_ + 16])]);
    buffer_.weight = graph_->weightStart[i][entryCursor_];
    buffer_.level = levels_[valueCursor_];
    ++valueCursor_;
    if (++entryCursor_ == graph_->degree(i)) {
        ++nodeCursor_;
        entryCursor_ = 0;
    }
    setRowReadyForOutput(0);
    return false;
}
