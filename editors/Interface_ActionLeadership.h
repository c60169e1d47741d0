#pragma once
// The parameter editor of the Leadership operator. Two tabs: "Standard
// Parameters" (the six variants as a 2 x 3 matrix of check boxes, the
// stopping criteria, the treatment of disconnected components) and
// "Connections & Communities" (column choosers for the arcs on input pin 0
// and the node/community pairs on input pin 1, and the largest node
// identifier). The editor writes the operator's fields directly and tells the
// host after each change; building it changes nothing and tells nothing.

#include "host/UpdateClassWidget.h"

#include "ui_Interface_ActionLeadership.h"

#include <QString>

class ActionLeadership;

class Interface_ActionLeadership : public UpdateClassWidget {
    Q_OBJECT

public:
    // Builds the form and fills it from the operator's parameters. The
    // operator is not owned and must outlive the editor.
    Interface_ActionLeadership(QWidget* parent, ActionLeadership* op);
    ~Interface_ActionLeadership() override;

    // Writes the values of sbMaxNIteration and leMinDelta into the operator,
    // exactly as their slots do.
    void commitEdits() override;
    void discardEdits() override;

private slots:
    void on_pbA_clicked();
    void on_pbB_clicked();
    void on_pbWeight_clicked();
    void on_pbNodeID_clicked();
    void on_pbCommunityID_clicked();
    void on_cbAlgo1_clicked(bool b);
    void on_cbAlgo2_clicked(bool b);
    void on_cbAlgo3_clicked(bool b);
    void on_cbAlgo4_clicked(bool b);
    void on_cbAlgo5_clicked(bool b);
    void on_cbAlgo6_clicked(bool b);
    void on_cbSeparateComponents_clicked(bool b);
    void on_sbMaxNIteration_valueChanged(int i);
    void on_leMinDelta_textChanged(const QString& s);
    void on_sbMaxNodeIdx_valueChanged(int a);

private:
    void setAlgo(int k, bool b);

    Ui::Interface_ActionLeadership ui;
    ActionLeadership* op_;
    bool filling_;
};
