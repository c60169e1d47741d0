#pragma once
// The Leadership operator: the leadership value of every node of a weighted
// graph whose nodes are grouped into communities (input pin 1), for each
// requested variant (three best-contact rules times two normalisations); one
// row per node in ascending identifier.

#include "host/ActionItem.h"

#include <cstdint>
#include <vector>

class ActionLeadership : public ActionItem {
public:
    ActionLeadership(XMLNode node, GlobalParameters* parameters);
    ~ActionLeadership() override;

    const char* typeName() override { return "Leadership"; }
    QWidget* createEditor(QWidget* parent) override;
    QPixmap* icon(double value) override;
    QString description() override;
    void openOperatorHelp() override;
    QStringList categories() override;
    QStringList keywords() override;
    void saveXML(XMLOutStream& stream, const QString& name) override;
    bool init() override;
    bool close() override;
    void installRowCallback() override;
    float currentCompletion() override;
    ActionItem* createFromXML(XMLNode node, GlobalParameters* parameters, int) override;

    // Parameters (the XML attribute names).
    QString a = QStringLiteral("A");
    QString b = QStringLiteral("B");
    QString w = QStringLiteral("Weight");
    QString nodeID = QStringLiteral("A");
    QString communityID = QStringLiteral("Community");
    uint32_t maxNodeIdx = 500000000;
    bool algo1 = false, algo2 = false, algo3 = false, algo4 = false, algo5 = false, algo6 = false;
    double minDelta = 1e-8;
    int32_t maxNIteration = 1000;
    bool separateDisconnectedComponents = false;

    // Flag algo<k>, k from 1 to 6.
    bool& algo(int k);
    bool algo(int k) const { return const_cast<ActionLeadership*>(this)->algo(k); }

    const std::vector<int32_t>& nodeIdentifiers() const { return nodeIds_; }

private:
    static bool callback(ActionItem* item);
    bool nextRow();
    bool compute();
    void releaseResults();

    bool firstCall_ = true;
    int32_t rowCursor_ = -1;
    std::vector<int32_t> nodeIds_;
    double* results_ = nullptr;      // K x N doubles
    double* variantResult_[7] = {};  // per variant k, none when not requested
    struct {
        int32_t id = 0;
        double value[7] = {};  // value[k] for variant k
    } buffer_;
};
