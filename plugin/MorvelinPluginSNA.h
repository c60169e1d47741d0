#pragma once
// The plug-in object: the host casts it to MorvelinPluginInterface and asks
// it for operators by type number.

#include "host/MorvelinPluginInterface.h"

#include <QObject>

namespace frame {
struct Descriptor;
}

class MorvelinPluginSNA : public QObject, public MorvelinPluginInterface {
    Q_OBJECT
    Q_INTERFACES(MorvelinPluginInterface)

public:
    MorvelinPluginSNA() = default;
    ~MorvelinPluginSNA() override = default;

    // The operator types by number: 0 NodeAnalysis, 1 SignificanceLevel, 2
    // Leadership; null for any other number.
    static const frame::Descriptor* operatorType(int type);

    // The operator factory: a new operator of the type, null for an unknown
    // type. Each operator starts from its defaults, without
    // GlobalParameters; the caller owns it.
    ActionItem* createActionItem(int type, int flags) override;
    void notifyPlugin(int what, int value) override;
    double getPluginValue() override;
    int queryPlugin() override;
    int queryPluginFor(int what) override;
    int queryPluginForXml(XMLNode node, int what, int value) override;
};
