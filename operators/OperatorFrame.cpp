#include "operators/OperatorFrame.h"

#include "graph/AdjacencyGraph.h"
#include "graph/ArcLoader.h"
#include "host/HostServices.h"
#include "host/MainUI.h"

#include <QPixmap>

#include <cstdlib>
#include <cstring>

namespace frame {

QString spoolPath(ActionItem* item, const char* namePattern)
{
    const QString dir = item->globalParameters() ? item->globalParameters()->workingDir() : QString();
    return dir + QString::fromLatin1(namePattern)
                     .arg(qint64(item->getIdx()), 0, 10, QLatin1Char(' '))
                     .arg(quint64(MainUI::getNearUniqueRandomID()), 0, 10, QLatin1Char(' '));
}

float completion(ActionItem* item, int32_t cursor, size_t total)
{
    if (cursor < 0) {
        ActionItem* upstream = item->getActionItemOnInPin(0);
        return upstream ? 0.5f * upstream->completion() : -1.0f;
    }
    if (total == 0)
        return 1.0f;
    return float(0.5 + 0.5 * double(cursor) / double(total));
}

void declareColumns(ActionItem* item, const std::vector<Column>& columns)
{
    OneRow* row = item->getOutputRowForOutputPin(0);
    row->setNumberOfColumns(int(columns.size()));
    for (size_t k = 0; k < columns.size(); ++k) {
        row->setColName(int(k), columns[k].name);
        row->setMetaType(int(k), MetaInfo(columns[k].typeCode, -1));
    }
    void** values = row->getAllColForWrite();
    for (size_t k = 0; k < columns.size(); ++k)
        values[k] = columns[k].field;
}

}  // namespace frame

OperatorFrame::OperatorFrame(XMLNode node, GlobalParameters* parameters, const frame::Descriptor& descriptor)
    : ActionItem(node, parameters), descriptor_(descriptor)
{
    nbPinIn = descriptor.inputPins;
}

// The result block (and the graph of an operator whose rows read it) is
// released by close; a host that destroys an operator without closing it
// still gets them back.
OperatorFrame::~OperatorFrame() { releaseRun(); }

QWidget* OperatorFrame::createEditor(QWidget* parent) { return descriptor_.createEditor(parent, this); }

QPixmap* OperatorFrame::icon(double value)
{
    auto& kept = descriptor_.kept;
    if (!kept.image) {
        kept.image = new QPixmap(QString::fromLatin1(descriptor_.iconResource));
        kept.empty = new QPixmap();
    }
    return resizeIcon(value, kept.image, kept.empty);
}

QString OperatorFrame::description() { return QString::fromLatin1(descriptor_.description); }

void OperatorFrame::openOperatorHelp()
{
    openHelp(QString::fromLatin1(descriptor_.helpAnchor), QString::fromLatin1(frame::HelpDocument));
}

QStringList OperatorFrame::categories() { return {QString::fromLatin1(frame::Category)}; }

QStringList OperatorFrame::keywords()
{
    QStringList& list = descriptor_.kept.keywords;
    if (list.isEmpty())
        list = QString::fromLatin1(descriptor_.keywords).split(QLatin1Char(' '));
    return list;
}

void OperatorFrame::saveXML(XMLOutStream& stream, const QString& name)
{
    saveAI(stream, name, frame::SaveFormatNumber);
    schema::writeParameters(*this, stream, descriptor_.parameters);
    stream << L"/>\n";
}

bool OperatorFrame::init()
{
    ActionItem::init();
    firstCall_ = true;
    rowCursor_ = -1;
    // A run that ended early (failed or stopped while rows were emitted)
    // never reached close: start without its results.
    releaseRun();
    return !checkParameters();
}

bool OperatorFrame::close()
{
    ActionItem::close();
    releaseRun();
    return false;
}

void OperatorFrame::releaseRun()
{
    nodeIds_.clear();
    nodeIds_.shrink_to_fit();
    std::free(results_);
    results_ = nullptr;
    graph_.reset();
}

void OperatorFrame::installRowCallback() { rowCallback = &OperatorFrame::callback; }

float OperatorFrame::currentCompletion() { return frame::completion(this, rowCursor_, nodeIds_.size()); }

ActionItem* OperatorFrame::createFromXML(XMLNode node, GlobalParameters* parameters, int)
{
    return descriptor_.create(node, parameters);
}

bool OperatorFrame::callback(ActionItem* item) { return static_cast<OperatorFrame*>(item)->nextRow(); }

// The row callback: true when the operator is finished, false when the host
// is to call again.
bool OperatorFrame::nextRow()
{
    if (firstCall_) {
        const std::vector<frame::Column> columns = outputColumns();
        frame::declareColumns(this, columns);
        if (!mustComputeFull()) {
            // The host wants the layout only: one row of zeros, and the next
            // call is a first call again.
            for (const frame::Column& column : columns)
                std::memset(column.field, 0, column.bytes);
            setRowReadyForOutput(0);
            return true;
        }
        firstCall_ = false;
        const QString path = frame::spoolPath(this, descriptor_.spoolName);
        graph_.reset(loadArcGraph(this, a, b, w, path, nodeIds_, maxNodeIdx, descriptor_.allocationTitle));
        if (!graph_)
            return true;
        if (!compute(*graph_)) {
            graph_.reset();
            nodeIds_.clear();
            return true;
        }
        if (!descriptor_.rowsReadTheGraph)
            graph_.reset();
        rowCursor_ = 0;
        return false;
    }
    if (size_t(rowCursor_) == nodeIds_.size()) {
        close();
        return true;
    }
    const bool nodeDone = fillRow(size_t(rowCursor_));
    setRowReadyForOutput(0);
    if (nodeDone)
        ++rowCursor_;
    return false;
}
