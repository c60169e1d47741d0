#pragma once
// PLACEHOLDER: replaced by the parameter editor.
#include "host/UpdateClassWidget.h"
class ActionLeadership;
class Interface_ActionLeadership : public UpdateClassWidget {
public:
    Interface_ActionLeadership(QWidget* parent, ActionLeadership* op) : UpdateClassWidget(parent), op_(op) {}
private:
    ActionLeadership* op_;
};
