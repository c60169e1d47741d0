#pragma once
// PLACEHOLDER: replaced by the parameter editor.
#include "host/UpdateClassWidget.h"
class ActionSignificanceLevel;
class Interface_ActionSignificanceLevel : public UpdateClassWidget {
public:
    Interface_ActionSignificanceLevel(QWidget* parent, ActionSignificanceLevel* op) : UpdateClassWidget(parent), op_(op) {}
private:
    ActionSignificanceLevel* op_;
};
