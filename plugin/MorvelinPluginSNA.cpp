#include "plugin/MorvelinPluginSNA.h"

#include "operators/ActionLeadership.h"
#include "operators/ActionNodeAnalysis.h"
#include "operators/ActionSignificanceLevel.h"

#include <new>

ActionItem* MorvelinPluginSNA::createActionItem(int type, int)
{
    switch (type) {
    case 0: return new (std::nothrow) ActionNodeAnalysis(XMLNode::emptyNode(), nullptr);
    case 1: return new (std::nothrow) ActionSignificanceLevel(XMLNode::emptyNode(), nullptr);
    case 2: return new (std::nothrow) ActionLeadership(XMLNode::emptyNode(), nullptr);
    default: return nullptr;
    }
}

void MorvelinPluginSNA::notifyPlugin(int, int) {}
double MorvelinPluginSNA::getPluginValue() { return 3.5; }
int MorvelinPluginSNA::queryPlugin() { return 0; }
int MorvelinPluginSNA::queryPluginFor(int) { return 0; }
int MorvelinPluginSNA::queryPluginForXml(XMLNode, int, int) { return 0; }
