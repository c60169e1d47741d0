#include "host/UpdateClassWidget.h"

#include "host/MainUI.h"

UpdateClassWidget::UpdateClassWidget(QWidget* parent) : QWidget(parent) {}
UpdateClassWidget::~UpdateClassWidget() = default;
void UpdateClassWidget::commitEdits() {}
void UpdateClassWidget::discardEdits() {}
void UpdateClassWidget::userModeChanged() {}
void UpdateClassWidget::propertiesChanged() { MainUI::delegate()->propertiesChanged(this); }
