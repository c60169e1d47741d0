#include "editors/Interface_ActionSignificanceLevel.h"

#include "editors/EditorFrame.h"
#include "operators/ActionSignificanceLevel.h"

Interface_ActionSignificanceLevel::Interface_ActionSignificanceLevel(QWidget* parent,
                                                                     ActionSignificanceLevel* op)
    : UpdateClassWidget(parent), op_(op), filling_(true)
{
    ui.setupUi(this);

    ui.pbA->setText(op_->a);
    ui.pbB->setText(op_->b);
    ui.pbWeight->setText(op_->w);
    ui.sbMaxNodeIdx->setValue(editorframe::shownMaxNodeIdx(ui.sbMaxNodeIdx, op_->maxNodeIdx));

    filling_ = false;
}

Interface_ActionSignificanceLevel::~Interface_ActionSignificanceLevel() = default;

void Interface_ActionSignificanceLevel::commitEdits() {}

void Interface_ActionSignificanceLevel::discardEdits() {}

void Interface_ActionSignificanceLevel::on_pbA_clicked()
{
    editorframe::chooseColumn(this, ui.pbA, op_->a, 0, op_);
}

void Interface_ActionSignificanceLevel::on_pbB_clicked()
{
    editorframe::chooseColumn(this, ui.pbB, op_->b, 0, op_);
}

void Interface_ActionSignificanceLevel::on_pbWeight_clicked()
{
    editorframe::chooseColumn(this, ui.pbWeight, op_->w, 0, op_);
}

void Interface_ActionSignificanceLevel::on_sbMaxNodeIdx_valueChanged(int a)
{
    editorframe::maxNodeIdxChanged(filling_, op_->maxNodeIdx, a);
}
