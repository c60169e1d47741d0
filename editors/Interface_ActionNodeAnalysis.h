#pragma once
// The parameter editor of the NodeAnalysis operator: one page with the column
// choosers for the arcs on input pin 0, the largest node identifier, the
// number of weighted core levels (sbNCut, 10 to 99999) and the thread count
// (sbNCpu, -1 to 99; -1 and 0 both mean every thread the runtime offers).
// The editor writes the operator's fields directly and tells the host after
// each change; building it changes nothing and tells nothing.

#include "host/UpdateClassWidget.h"

#include "ui_Interface_ActionNodeAnalysis.h"

class ActionNodeAnalysis;

class Interface_ActionNodeAnalysis : public UpdateClassWidget {
    Q_OBJECT

public:
    // Builds the form and fills it from the operator's parameters. The
    // operator is not owned and must outlive the editor.
    Interface_ActionNodeAnalysis(QWidget* parent, ActionNodeAnalysis* op);
    ~Interface_ActionNodeAnalysis() override;

    // Writes the shown values of sbNCut and sbNCpu into the operator and
    // notifies each, changed or not (a stored value outside a box's range is
    // thereby replaced by the nearest allowed one).
    void commitEdits() override;
    void discardEdits() override;

private slots:
    void on_pbA_clicked();
    void on_pbB_clicked();
    void on_pbWeight_clicked();
    void on_sbNCut_valueChanged();
    void on_sbNCpu_valueChanged();
    void on_sbMaxNodeIdx_valueChanged(int a);

private:
    Ui::Interface_ActionNodeAnalysis ui;
    ActionNodeAnalysis* op_;
    bool filling_;
};
