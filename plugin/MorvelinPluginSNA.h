#pragma once
// The plug-in object: the host casts it to MorvelinPluginInterface and asks
// it for operators by type number.

#include "host/MorvelinPluginInterface.h"

#include <QObject>

class MorvelinPluginSNA : public QObject, public MorvelinPluginInterface {
    Q_OBJECT
    Q_INTERFACES(MorvelinPluginInterface)

public:
    MorvelinPluginSNA() = default;
    ~MorvelinPluginSNA() override = default;

    // The operator factory: 0 NodeAnalysis, 1 SignificanceLevel, 2
    // Leadership, null for any other type. Each operator starts from its
    // defaults, without GlobalParameters; the caller owns it.
    ActionItem* createActionItem(int type, int flags) override;
    void notifyPlugin(int what, int value) override;
    double getPluginValue() override;
    int queryPlugin() override;
    int queryPluginFor(int what) override;
    int queryPluginForXml(XMLNode node, int what, int value) override;
};
