#pragma once
// The parameter widgets of the operators' editors, found by object name: the
// parameter (XML attribute) each one edits and, for a column button, the
// input pin whose columns it names. The editor window uses the table for the
// widgets' tool tips (the parameter's meaning) and for the buttons whose
// column the attached table lacks.

#include <span>

struct EditorWidget {
    const char* objectName;  // pbA, sbMaxNodeIdx, ...
    const char* attribute;   // a, maxNodeIdx, ...
    int pin;                 // the column button's input pin; -1 for other widgets
};

// Every parameter widget of the three editors (an editor has a subset).
std::span<const EditorWidget> editorWidgets();
