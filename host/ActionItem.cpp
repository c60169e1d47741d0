#include "host/ActionItem.h"

#include "host/MainUI.h"

#include <atomic>

namespace {
std::atomic<int> nextIdx{1};
}

ActionItem::ActionItem(XMLNode, GlobalParameters* parameters)
    : parameters_(parameters), idx_(nextIdx.fetch_add(1))
{
}

ActionItem::~ActionItem() = default;

QWidget* ActionItem::createEditor(QWidget*) { return nullptr; }
QPixmap* ActionItem::icon(double) { return nullptr; }
bool ActionItem::addPinIn() { return false; }
bool ActionItem::addPinOut() { return false; }
bool ActionItem::removePinIn() { return false; }
bool ActionItem::removePinOut() { return false; }
QString ActionItem::description() { return QString(); }
void ActionItem::openOperatorHelp() {}
QStringList ActionItem::getFileTypes() { return {}; }
QStringList ActionItem::categories() { return {}; }
QStringList ActionItem::keywords() { return {}; }
QStringList ActionItem::getAlternativeNames() { return {}; }

ActionItem* ActionItem::clone()
{
    XMLOutStream stream;
    saveXML(stream, QString::fromUtf8(typeName()));
    const XMLNode node = XMLNode::parseString(QString::fromStdWString(stream.str()));
    return node.isNull() ? nullptr : createFromXML(node, parameters_, 0);
}

void ActionItem::saveXML(XMLOutStream& stream, const QString& name)
{
    saveAI(stream, name, 2.08);
    stream << L"/>\n";
}

bool ActionItem::init()
{
    errorFlag = 0;
    liveness = 0;
    return false;
}

bool ActionItem::close() { return false; }
void ActionItem::installRowCallback() {}
void ActionItem::wakeAll() {}
float ActionItem::currentCompletion() { return -1.0f; }
bool ActionItem::completionIn2Pass() { return false; }
bool ActionItem::canRunInParallel() { return false; }
bool ActionItem::fullTableRequiredToComputeMetas() { return false; }
QString ActionItem::getHDFile() { return QString(); }
qint64 ActionItem::getHDTime() { return 0; }
void ActionItem::clearHDFile() {}

OneRow* ActionItem::getNextRowFromInPin(int pin)
{
    if (pin < 0 || pin >= MaxPins || !sources_[size_t(pin)])
        return nullptr;
    RowSource* source = sources_[size_t(pin)];
    OneRow* row = source->nextRow();
    if (!row && source->failed()) {
        MainUI::addLog(1, source->errorMessage());
        if (parameters_)
            parameters_->setRunState(GlobalParameters::Failed);
        sources_[size_t(pin)] = nullptr;  // report the fault once
    }
    return row;
}

const OneRow* ActionItem::getInPinLayout(int pin) const
{
    if (pin < 0 || pin >= MaxPins || !sources_[size_t(pin)])
        return nullptr;
    return sources_[size_t(pin)]->layout();
}

OneRow* ActionItem::getOutputRowForOutputPin(int) { return &output_; }

void ActionItem::setRowReadyForOutput(int)
{
    if (sink_)
        sink_->rowReady(output_);
}

ActionItem* ActionItem::getActionItemOnInPin(int pin) const
{
    return pin >= 0 && pin < MaxPins ? upstream_[size_t(pin)] : nullptr;
}

void ActionItem::saveAI(XMLOutStream& stream, const QString& name, double number)
{
    ToXMLStringTool tool;
    stream << L"<ActionItem type='" << tool.toXML(QString::fromUtf8(typeName())) << L"'";
    stream << L" name='" << tool.toXML(name) << L"'";
    stream << L" version='" << number << L"'";
}

void ActionItem::setInputSource(int pin, RowSource* source)
{
    if (pin >= 0 && pin < MaxPins)
        sources_[size_t(pin)] = source;
}

void ActionItem::setActionItemOnInPin(int pin, ActionItem* item)
{
    if (pin >= 0 && pin < MaxPins)
        upstream_[size_t(pin)] = item;
}

void ActionItem::markRunFailed()
{
    if (parameters_)
        parameters_->setRunState(GlobalParameters::Failed);
    errorFlag = 1;
}
