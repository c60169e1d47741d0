#pragma once
// The parameter editor of the SignificanceLevel operator: one page with the
// column choosers for the arcs on input pin 0 and the largest node
// identifier. Only a confirmed new column choice is reported to the host as a
// property change; building the editor changes nothing and tells nothing.

#include "host/UpdateClassWidget.h"

#include "ui_Interface_ActionSignificanceLevel.h"

class ActionSignificanceLevel;

class Interface_ActionSignificanceLevel : public UpdateClassWidget {
    Q_OBJECT

public:
    // Builds the form and fills it from the operator's parameters. The
    // operator is not owned and must outlive the editor.
    Interface_ActionSignificanceLevel(QWidget* parent, ActionSignificanceLevel* op);
    ~Interface_ActionSignificanceLevel() override;

    // Nothing is pending: every widget writes through at once.
    void commitEdits() override;
    void discardEdits() override;

private slots:
    void on_pbA_clicked();
    void on_pbB_clicked();
    void on_pbWeight_clicked();
    void on_sbMaxNodeIdx_valueChanged(int a);

private:
    Ui::Interface_ActionSignificanceLevel ui;
    ActionSignificanceLevel* op_;
    bool filling_;
};
