#pragma once
// The operator frame: the base of the three operators, between the host's
// ActionItem and each operator. It owns the run protocol once: the
// descriptors the host asks for, init and close, the row callback (declare
// the columns, the layout-only row, the load, the operator's computation,
// one row per call, close), the completion figure and createFromXML. It
// holds what every run has: the arc columns and largest node identifier, the
// node identifier table, the graph while it is needed and the one block of
// result arrays. Each operator adds only its own: its descriptor, its other
// parameters, its columns, its computation and its row filling.

#include "graph/AllocationStop.h"
#include "host/ActionItem.h"
#include "host/MetaInfo.h"
#include "host/XMLNode.h"
#include "operators/ParameterSchema.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

class AdjacencyGraph;
class OperatorFrame;

namespace frame {

inline constexpr double SaveFormatNumber = 2.08;
inline constexpr const char* Category = "300_Graph Mining";
inline constexpr const char* HelpDocument = "Morvelin_GraphMining.pdf";

// What the host and the plug-in's factory know of an operator type.
struct Descriptor {
    const char* typeName;
    const char* description;
    const char* helpAnchor;    // in HelpDocument
    const char* iconResource;
    const char* keywords;      // in order, separated by blanks
    const char* spoolName;     // appended to the working directory, see spoolPath
    const char* allocationTitle;
    int inputPins;
    // True when the rows read the graph, which is then kept until close;
    // otherwise it is released as soon as the computation is done.
    bool rowsReadTheGraph;
    // A new operator of the type read from the element; null when the
    // allocation fails.
    ActionItem* (*create)(XMLNode node, GlobalParameters* parameters);
    // A new editor of the operator; null when the allocation fails.
    QWidget* (*createEditor)(QWidget* parent, OperatorFrame* op);
    const schema::Schema& parameters;

    // Built on the first request and kept for the whole process.
    mutable struct {
        QStringList keywords;
        QPixmap* image = nullptr;
        QPixmap* empty = nullptr;
    } kept;
};

template <typename Op>
ActionItem* create(XMLNode node, GlobalParameters* parameters)
{
    return new (std::nothrow) Op(node, parameters);
}

template <typename Editor, typename Op>
QWidget* createEditor(QWidget* parent, OperatorFrame* op)
{
    return new (std::nothrow) Editor(parent, static_cast<Op*>(op));
}

// The working directory of the operator's parameters followed by the name
// pattern, %1 = getIdx(), %2 = a fresh random 64-bit number.
QString spoolPath(ActionItem* item, const char* namePattern);

// While cursor < 0: half the completion of the operator on input pin 0, or
// -1 without one. Then 0.5 + 0.5 * cursor / total (1.0 when total is 0).
float completion(ActionItem* item, int32_t cursor, size_t total);

// An output column and the row-buffer field that holds its value; the type
// follows the field: 32-bit fields are integer keys, doubles are doubles.
struct Column {
    Column(QString name, int32_t* field) : Column(std::move(name), MetaInfo::Key, field, 4) {}
    Column(QString name, uint32_t* field) : Column(std::move(name), MetaInfo::Key, field, 4) {}
    Column(QString name, double* field) : Column(std::move(name), MetaInfo::Double, field, 8) {}
    QString name;
    int typeCode;
    void* field;
    size_t bytes;  // of the field

private:
    Column(QString name, int typeCode, void* field, size_t bytes)
        : name(std::move(name)), typeCode(typeCode), field(field), bytes(bytes)
    {
    }
};
// Declares the output columns on output row 0 and points each at its field.
void declareColumns(ActionItem* item, const std::vector<Column>& columns);

}  // namespace frame

class OperatorFrame : public ActionItem {
public:
    ~OperatorFrame() override;

    const char* typeName() override { return descriptor_.typeName; }
    QWidget* createEditor(QWidget* parent) override;
    QPixmap* icon(double value) override;
    QString description() override;
    void openOperatorHelp() override;
    QStringList categories() override;
    QStringList keywords() override;
    // The host's part of the element, then the parameters as the schema
    // writes them, then the end of the element.
    void saveXML(XMLOutStream& stream, const QString& name) override;
    bool init() override;
    bool close() override;
    void installRowCallback() override;
    float currentCompletion() override;
    ActionItem* createFromXML(XMLNode node, GlobalParameters* parameters, int) override;

    // Parameters of every operator (the XML attribute names; defaults and
    // meanings in the schema): the arc columns of input pin 0 and the
    // largest accepted node identifier.
    QString a, b, w;
    uint32_t maxNodeIdx = 0;

    // Entry i: the identifier of node i, ascending; filled by the load.
    const std::vector<int32_t>& nodeIdentifiers() const { return nodeIds_; }

protected:
    OperatorFrame(XMLNode node, GlobalParameters* parameters, const frame::Descriptor& descriptor);

    // Sets every parameter from the element (defaults for absent ones); the
    // operator's constructor calls it once its fields exist.
    void readParameters(const XMLNode& node) { schema::readParameters(*this, node, descriptor_.parameters); }

    // The result block of a run: count values of T through the allocation
    // stop under the operator's title, released by close.
    template <typename T>
    T* allocateResults(size_t count);

    // The graph of the run; only while it is kept (rowsReadTheGraph).
    const AdjacencyGraph& graph() const { return *graph_; }

private:
    // ---- the operator's own part of a run, in the order the frame calls it --
    // False, after logging why and marking the run failed, when the
    // parameters allow no run; init then returns true.
    virtual bool checkParameters() { return true; }
    // The output columns, each pointing at its row-buffer field.
    virtual std::vector<frame::Column> outputColumns() = 0;
    // After a successful load: the operator's further inputs and its
    // measures on the graph into the result block. False when the run ends
    // without rows (the reason logged, or the host stopped the run).
    virtual bool compute(AdjacencyGraph& graph) = 0;
    // Fills the row buffer with the next row of node `node`; true when that
    // was the node's last row.
    virtual bool fillRow(size_t node) = 0;

    static bool callback(ActionItem* item);
    bool nextRow();
    // Releases the node identifier table, the result block and the graph.
    void releaseRun();

    const frame::Descriptor& descriptor_;
    bool firstCall_ = true;
    int32_t rowCursor_ = -1;  // -1 until the results exist, then the node whose rows come next
    std::vector<int32_t> nodeIds_;
    std::unique_ptr<AdjacencyGraph> graph_;
    void* results_ = nullptr;
};

template <typename T>
T* OperatorFrame::allocateResults(size_t count)
{
    T* block = guardedArray<T>(count, descriptor_.allocationTitle);
    results_ = block;
    return block;
}
