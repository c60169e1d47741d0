#pragma once
// The NodeAnalysis operator: per node its social degree (triangles through
// it), the largest social degree among its neighbours, the non-strict and
// strict social-leader flags, its standard core number and its weighted core
// number; one row per node in ascending identifier.

#include "host/ActionItem.h"

#include <cstdint>
#include <vector>

class ActionNodeAnalysis : public ActionItem {
public:
    ActionNodeAnalysis(XMLNode node, GlobalParameters* parameters);
    ~ActionNodeAnalysis() override;

    const char* typeName() override { return "NodeAnalysis"; }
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
    uint32_t maxNodeIdx = 500000000;
    int32_t ncut = 200;
    int32_t ncpu = -1;

    const std::vector<int32_t>& nodeIdentifiers() const { return nodeIds_; }

private:
    static bool callback(ActionItem* item);
    bool nextRow();

    bool firstCall_ = true;
    int32_t rowCursor_ = -1;
    std::vector<int32_t> nodeIds_;
    // One block: weighted core numbers (n doubles), social degrees and
    // maximum neighbour social degrees (n 64-bit counts each), standard core
    // numbers (n ints).
    void* results_ = nullptr;
    double* weightedCore_ = nullptr;
    int64_t* socialDegree_ = nullptr;
    int64_t* maxNeighbourSocialDegree_ = nullptr;
    int32_t* coreNumber_ = nullptr;
    struct {
        int32_t id = 0, socialDegree = 0, maxSocialDegreeNeighBor = 0, nonStrict = 0, strict = 0,
                coreNumber = 0;
        double weightedCore = 0.0;
    } buffer_;
};
