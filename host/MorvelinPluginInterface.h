#pragma once
#include "host/XMLNode.h"

#include <QtPlugin>

class ActionItem;

// The host's plug-in interface. The host calls these operations by position,
// so their order and argument widths are fixed.
class MorvelinPluginInterface {
public:
    virtual ~MorvelinPluginInterface() {}
    virtual ActionItem* createActionItem(int type, int flags) = 0;
    virtual void notifyPlugin(int what, int value) = 0;
    virtual double getPluginValue() = 0;
    virtual int queryPlugin() = 0;
    virtual int queryPluginFor(int what) = 0;
    virtual int queryPluginForXml(XMLNode node, int what, int value) = 0;
};

#define MorvelinPluginInterface_iid "MorvelinPluginInterface/1.0"
Q_DECLARE_INTERFACE(MorvelinPluginInterface, MorvelinPluginInterface_iid)
