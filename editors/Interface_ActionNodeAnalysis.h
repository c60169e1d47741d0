#pragma once
// PLACEHOLDER: replaced by the parameter editor.
#include "host/UpdateClassWidget.h"
class ActionNodeAnalysis;
class Interface_ActionNodeAnalysis : public UpdateClassWidget {
public:
    Interface_ActionNodeAnalysis(QWidget* parent, ActionNodeAnalysis* op) : UpdateClassWidget(parent), op_(op) {}
private:
    ActionNodeAnalysis* op_;
};
