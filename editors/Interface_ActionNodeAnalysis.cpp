#include "editors/Interface_ActionNodeAnalysis.h"

#include "editors/EditorFrame.h"
#include "operators/ActionNodeAnalysis.h"

Interface_ActionNodeAnalysis::Interface_ActionNodeAnalysis(QWidget* parent, ActionNodeAnalysis* op)
    : UpdateClassWidget(parent), op_(op), filling_(true)
{
    ui.setupUi(this);

    ui.pbA->setText(op_->a);
    ui.pbB->setText(op_->b);
    ui.pbWeight->setText(op_->w);
    ui.sbNCut->setValue(op_->ncut);
    ui.sbNCpu->setValue(op_->ncpu);
    ui.sbMaxNodeIdx->setValue(editorframe::shownMaxNodeIdx(ui.sbMaxNodeIdx, op_->maxNodeIdx));

    filling_ = false;
}

Interface_ActionNodeAnalysis::~Interface_ActionNodeAnalysis() = default;

void Interface_ActionNodeAnalysis::commitEdits()
{
    on_sbNCut_valueChanged();
    on_sbNCpu_valueChanged();
}

void Interface_ActionNodeAnalysis::discardEdits() {}

void Interface_ActionNodeAnalysis::on_pbA_clicked()
{
    editorframe::chooseColumn(this, ui.pbA, op_->a, 0, op_);
}

void Interface_ActionNodeAnalysis::on_pbB_clicked()
{
    editorframe::chooseColumn(this, ui.pbB, op_->b, 0, op_);
}

void Interface_ActionNodeAnalysis::on_pbWeight_clicked()
{
    editorframe::chooseColumn(this, ui.pbWeight, op_->w, 0, op_);
}

void Interface_ActionNodeAnalysis::on_sbNCut_valueChanged()
{
    if (filling_)
        return;
    op_->ncut = ui.sbNCut->value();
    propertiesChanged();
}

void Interface_ActionNodeAnalysis::on_sbNCpu_valueChanged()
{
    if (filling_)
        return;
    op_->ncpu = ui.sbNCpu->value();
    propertiesChanged();
}

void Interface_ActionNodeAnalysis::on_sbMaxNodeIdx_valueChanged(int a)
{
    editorframe::maxNodeIdxChanged(filling_, op_->maxNodeIdx, a);
}
