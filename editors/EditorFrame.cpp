#include "editors/EditorFrame.h"

#include "host/MainUI.h"
#include "host/UpdateClassWidget.h"

#include <QPushButton>
#include <QSpinBox>

namespace editorframe {

bool chooseColumn(UpdateClassWidget* editor, QPushButton* button, QString& parameter, int pin,
                  ActionItem* op)
{
    bool ok = false;
    const QString current = parameter;
    const QString result =
        MainUI::selectColumn(MainUI::window(), MainUI::editedGraph(), current, pin, op, &ok, nullptr);
    if (!ok || result == current)
        return false;
    parameter = result;
    button->setText(result);
    editor->propertiesChanged();
    return true;
}

int shownMaxNodeIdx(const QSpinBox* box, uint32_t stored)
{
    // Compared unsigned: a value above INT32_MAX must show the maximum, not
    // wrap to a negative number and show the minimum.
    const uint32_t low = uint32_t(box->minimum());
    const uint32_t high = uint32_t(box->maximum());
    if (stored < low)
        return box->minimum();
    if (stored > high)
        return box->maximum();
    return int(stored);
}

void maxNodeIdxChanged(bool filling, uint32_t& stored, int value)
{
    if (filling)
        return;
    stored = uint32_t(value);
    MainUI::documentWasModified();
}

}  // namespace editorframe
