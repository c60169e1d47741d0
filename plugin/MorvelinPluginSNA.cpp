#include "plugin/MorvelinPluginSNA.h"

#include "operators/ActionLeadership.h"
#include "operators/ActionNodeAnalysis.h"
#include "operators/ActionSignificanceLevel.h"

#include <iterator>

const frame::Descriptor* MorvelinPluginSNA::operatorType(int type)
{
    static const frame::Descriptor* const types[] = {&ActionNodeAnalysis::descriptor,
                                                     &ActionSignificanceLevel::descriptor,
                                                     &ActionLeadership::descriptor};
    return type >= 0 && type < int(std::size(types)) ? types[type] : nullptr;
}

ActionItem* MorvelinPluginSNA::createActionItem(int type, int)
{
    const frame::Descriptor* descriptor = operatorType(type);
    return descriptor ? descriptor->create(XMLNode::emptyNode(), nullptr) : nullptr;
}

void MorvelinPluginSNA::notifyPlugin(int, int) {}
double MorvelinPluginSNA::getPluginValue() { return 3.5; }
int MorvelinPluginSNA::queryPlugin() { return 0; }
int MorvelinPluginSNA::queryPluginFor(int) { return 0; }
int MorvelinPluginSNA::queryPluginForXml(XMLNode, int, int) { return 0; }
