#pragma once
// The SignificanceLevel operator: the disparity-filter significance level of
// every arc, emitted twice per arc (once from each end), nodes ascending and
// each node's arcs in list order.

#include "host/ActionItem.h"

#include <cstdint>
#include <vector>

class AdjacencyGraph;

class ActionSignificanceLevel : public ActionItem {
public:
    ActionSignificanceLevel(XMLNode node, GlobalParameters* parameters);
    ~ActionSignificanceLevel() override;

    const char* typeName() override { return "SignificanceLevel"; }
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

    const std::vector<int32_t>& nodeIdentifiers() const { return nodeIds_; }

private:
    static bool callback(ActionItem* item);
    bool nextRow();

    bool firstCall_ = true;
    int32_t nodeCursor_ = -1;
    int32_t entryCursor_ = 0;
    int64_t valueCursor_ = 0;
    std::vector<int32_t> nodeIds_;
    AdjacencyGraph* graph_ = nullptr;
    double* levels_ = nullptr;
    struct {
        uint32_t a = 0, b = 0;
        double weight = 0.0, level = 0.0;
    } buffer_;
};
