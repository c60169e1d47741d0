#include "editors/Interface_ActionLeadership.h"

#include "editors/EditorFrame.h"
#include "operators/ActionLeadership.h"

#include <QLocale>

#include <cmath>

Interface_ActionLeadership::Interface_ActionLeadership(QWidget* parent, ActionLeadership* op)
    : UpdateClassWidget(parent), op_(op), filling_(true)
{
    ui.setupUi(this);

    ui.pbA->setText(op_->a);
    ui.pbB->setText(op_->b);
    ui.pbWeight->setText(op_->w);
    ui.pbNodeID->setText(op_->nodeID);
    ui.pbCommunityID->setText(op_->communityID);
    QCheckBox* const algoBoxes[6] = {ui.cbAlgo1, ui.cbAlgo2, ui.cbAlgo3,
                                     ui.cbAlgo4, ui.cbAlgo5, ui.cbAlgo6};
    for (int k = 1; k <= 6; ++k)
        algoBoxes[k - 1]->setChecked(op_->algo(k));
    ui.sbMaxNIteration->setValue(op_->maxNIteration);
    ui.sbMaxNodeIdx->setValue(editorframe::shownMaxNodeIdx(ui.sbMaxNodeIdx, op_->maxNodeIdx));
    // The shortest text that reads back as the same double: six significant
    // digits ("1e-08" for the default) whenever they suffice, so that a later
    // commitEdits never rounds a stored value the user did not touch.
    ui.leMinDelta->setText(QStringLiteral("%1").arg(op_->minDelta, 0, 'g', QLocale::FloatingPointShortest));
    ui.cbSeparateComponents->setChecked(op_->separateDisconnectedComponents);

    filling_ = false;
}

Interface_ActionLeadership::~Interface_ActionLeadership() = default;

void Interface_ActionLeadership::commitEdits()
{
    on_sbMaxNIteration_valueChanged(ui.sbMaxNIteration->value());
    on_leMinDelta_textChanged(ui.leMinDelta->text());
}

void Interface_ActionLeadership::discardEdits() {}

void Interface_ActionLeadership::on_pbA_clicked()
{
    editorframe::chooseColumn(this, ui.pbA, op_->a, 0, op_);
}

void Interface_ActionLeadership::on_pbB_clicked()
{
    editorframe::chooseColumn(this, ui.pbB, op_->b, 0, op_);
}

void Interface_ActionLeadership::on_pbWeight_clicked()
{
    editorframe::chooseColumn(this, ui.pbWeight, op_->w, 0, op_);
}

void Interface_ActionLeadership::on_pbNodeID_clicked()
{
    editorframe::chooseColumn(this, ui.pbNodeID, op_->nodeID, 1, op_);
}

void Interface_ActionLeadership::on_pbCommunityID_clicked()
{
    editorframe::chooseColumn(this, ui.pbCommunityID, op_->communityID, 1, op_);
}

// The check boxes report user clicks only, so they need no filling guard and
// notify on every click.
void Interface_ActionLeadership::setAlgo(int k, bool b)
{
    op_->algo(k) = b;
    propertiesChanged();
}

void Interface_ActionLeadership::on_cbAlgo1_clicked(bool b) { setAlgo(1, b); }
void Interface_ActionLeadership::on_cbAlgo2_clicked(bool b) { setAlgo(2, b); }
void Interface_ActionLeadership::on_cbAlgo3_clicked(bool b) { setAlgo(3, b); }
void Interface_ActionLeadership::on_cbAlgo4_clicked(bool b) { setAlgo(4, b); }
void Interface_ActionLeadership::on_cbAlgo5_clicked(bool b) { setAlgo(5, b); }
void Interface_ActionLeadership::on_cbAlgo6_clicked(bool b) { setAlgo(6, b); }

void Interface_ActionLeadership::on_cbSeparateComponents_clicked(bool b)
{
    op_->separateDisconnectedComponents = b;
    propertiesChanged();
}

void Interface_ActionLeadership::on_sbMaxNIteration_valueChanged(int i)
{
    if (filling_ || i == op_->maxNIteration)
        return;
    op_->maxNIteration = i;
    propertiesChanged();
}

void Interface_ActionLeadership::on_leMinDelta_textChanged(const QString& s)
{
    if (filling_)
        return;
    // 0 when s is not a number; "nan" reads as a NaN, which is not a number
    // either and would never compare equal to anything stored.
    double x = s.toDouble();
    if (std::isnan(x))
        x = 0.0;
    if (x == op_->minDelta)
        return;
    op_->minDelta = x;
    propertiesChanged();
}

void Interface_ActionLeadership::on_sbMaxNodeIdx_valueChanged(int a)
{
    editorframe::maxNodeIdxChanged(filling_, op_->maxNodeIdx, a);
}
