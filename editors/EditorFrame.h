#pragma once
// What the three parameter editors share: the column chooser behind every
// column button and the rule for the largest accepted node identifier.
//
// Column chooser. A button shows the name of one input column of the
// operator; clicking it asks the host to choose a column of the given input
// pin. Only a confirmed choice that differs from the current name changes the
// parameter, the button text, and notifies the host that the operator's
// properties changed; a cancelled or identical choice changes nothing.
//
// Largest node identifier. sbMaxNodeIdx offers 100000000 to 999999999. An
// operator whose stored value lies outside that range shows the nearest
// allowed value but keeps its own value until the user edits the box. Every
// edit stores the value and marks the document modified; it is not reported
// as a property change.

#include <QString>

#include <cstdint>

class ActionItem;
class QPushButton;
class QSpinBox;
class UpdateClassWidget;

namespace editorframe {

// Runs the host's column chooser for `parameter` (a column of input pin `pin`
// of `op`). Returns true when the parameter changed; then the button shows the
// new name and propertiesChanged() has been called on `editor`.
bool chooseColumn(UpdateClassWidget* editor, QPushButton* button, QString& parameter, int pin,
                  ActionItem* op);

// The value sbMaxNodeIdx shows for a stored maxNodeIdx: the stored value
// clamped to the spin box's range (compared as an unsigned number).
int shownMaxNodeIdx(const QSpinBox* box, uint32_t stored);

// The sbMaxNodeIdx value-changed rule: nothing while the editor fills its
// widgets, otherwise store the value and mark the document modified.
void maxNodeIdxChanged(bool filling, uint32_t& stored, int value);

}  // namespace editorframe
