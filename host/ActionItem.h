#pragma once
#include "host/GlobalParameters.h"
#include "host/OneRow.h"
#include "host/RowSource.h"
#include "host/XMLNode.h"

#include <QString>
#include <QStringList>

#include <array>

class QPixmap;
class QWidget;
class ActionItem;

// The row callback of an operator: true when the operator is finished, false
// when the host is to call again.
using RowCallback = bool (*)(ActionItem*);

// Base of every operator. The host side of it (pins, sinks, flags) is used by
// the application and by tests; operators use the rest.
class ActionItem {
public:
    static constexpr int MaxPins = 2;

    ActionItem(XMLNode node, GlobalParameters* parameters);
    ActionItem(const ActionItem&) = delete;
    ActionItem& operator=(const ActionItem&) = delete;

    // ---- virtual operations, in the host's order ---------------------------
    // The order is the host's class layout (its vtable): the destructor
    // stands between clearHDFile and createFromXML.
    virtual const char* typeName() = 0;
    virtual QWidget* createEditor(QWidget* parent);
    virtual QPixmap* icon(double value);
    virtual bool addPinIn();
    virtual bool addPinOut();
    virtual bool removePinIn();
    virtual bool removePinOut();
    virtual QString description();
    virtual void openOperatorHelp();
    virtual QStringList getFileTypes();
    virtual QStringList categories();
    virtual QStringList keywords();
    virtual QStringList getAlternativeNames();
    // A copy made through the operator's XML form, sharing its parameters.
    virtual ActionItem* clone();
    virtual void saveXML(XMLOutStream& stream, const QString& name);
    virtual bool init();
    virtual bool close();
    virtual void installRowCallback();
    virtual void wakeAll();
    virtual float currentCompletion();
    virtual bool completionIn2Pass();
    virtual bool canRunInParallel();
    virtual bool fullTableRequiredToComputeMetas();
    virtual QString getHDFile();
    virtual qint64 getHDTime();
    virtual void clearHDFile();
    virtual ~ActionItem();
    virtual ActionItem* createFromXML(XMLNode node, GlobalParameters* parameters, int) = 0;

    // ---- what the host offers operators -------------------------------------
    // Next row of an input pin, null when the pin is exhausted. A pin whose
    // source fails logs the source's message, marks the run failed and then
    // reads as exhausted.
    OneRow* getNextRowFromInPin(int pin);
    // The columns of an input pin's table (names only), also when it yields
    // no row; null when unknown.
    const OneRow* getInPinLayout(int pin) const;
    OneRow* getOutputRowForOutputPin(int pin);
    void setRowReadyForOutput(int pin);
    bool mustComputeFull() const { return mustComputeFull_; }
    int getIdx() const { return idx_; }
    ActionItem* getActionItemOnInPin(int pin) const;
    float completion() { return currentCompletion(); }
    // Writes the host's part of the operator's element: its start, the type,
    // the name and the format number.
    void saveAI(XMLOutStream& stream, const QString& name, double number);
    GlobalParameters* globalParameters() const { return parameters_; }

    // ---- fields the operators set -------------------------------------------
    char errorFlag = 0;         // 1 once the operator failed
    int liveness = 0;           // set to 10 during long work
    RowCallback rowCallback = nullptr;
    int nbPinIn = 1;            // number of input pins

    // ---- the host side ------------------------------------------------------
    void setGlobalParameters(GlobalParameters* parameters) { parameters_ = parameters; }
    void setInputSource(int pin, RowSource* source);
    void setActionItemOnInPin(int pin, ActionItem* item);
    void setOutputSink(RowSink* sink) { sink_ = sink; }
    void setMustComputeFull(bool full) { mustComputeFull_ = full; }
    // Marks the run failed: run state 5 and the error flag.
    void markRunFailed();

private:
    GlobalParameters* parameters_;
    int idx_;
    bool mustComputeFull_ = true;
    std::array<RowSource*, MaxPins> sources_{};
    std::array<ActionItem*, MaxPins> upstream_{};
    RowSink* sink_ = nullptr;
    OneRow output_;
};
