#pragma once
// The parameter schema of an operator: for every parameter its XML
// attribute, the field that holds it, its default, when saveXML writes it,
// the range its editor offers and its meaning, stated once. The operator's
// constructor reads its fields through it, saveXML writes them through it,
// and the plug-in exports it (plugin/ParameterQuery.h), so that an
// application lists and checks parameters without a copy of its own.

#include "host/XMLNode.h"

#include <QString>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <variant>
#include <vector>

class OperatorFrame;

namespace schema {

// The parameter types, in the order of Field's alternatives.
enum class Kind { String, UInt32, Int32, Double, Bool };

using Field = std::variant<QString OperatorFrame::*, uint32_t OperatorFrame::*, int32_t OperatorFrame::*,
                           double OperatorFrame::*, bool OperatorFrame::*>;

// The field of an operator class derived from the frame.
template <typename Op, typename T>
Field field(T Op::*member)
{
    return static_cast<T OperatorFrame::*>(member);
}

// When saveXML writes a parameter: always, or only when its value differs
// from the default (a flag with default false: only when set, as '1').
enum class Saved { Always, UnlessDefault };

// The values the editor's spin box offers. The XML form and the command line
// take any value of the type.
struct Range {
    int minimum;
    int maximum;
};

// The integer values an operator defines, where its type holds values the
// operator leaves undefined. The command line refuses the others; a
// document's values are read as the operator reads them.
struct Defined {
    int64_t minimum;
    int64_t maximum;
};

struct Parameter {
    const char* attribute;
    Field field;
    const char* defaultText;  // the default as attribute text
    Saved saved;
    std::optional<Range> range;  // none when the editor has no spin box for it
    const char* meaning;
    const char* widget;  // the object name of its widget in the editor
    int pin;             // a column's input pin (its widget a column button); -1 otherwise
    std::optional<Defined> defined = {};  // none when every value of the type is defined
    int64_t readAsAtMost = 0;  // above 0: a larger value is read as this one

    Kind kind() const { return Kind(field.index()); }
};

// An operator's parameters in their listing order, with the orders in which
// the constructor reads them and saveXML writes them (positions into
// parameters).
struct Schema {
    std::vector<Parameter> parameters;
    std::vector<size_t> readOrder, saveOrder;
};

// The frame's parameters (a, b, w, maxNodeIdx) followed by the operator's
// own; readOrder and saveOrder name every attribute once, separated by
// blanks. A name missing or unknown there is a fault of the program: the
// process stops while the library loads.
Schema makeSchema(std::initializer_list<Parameter> own, const char* readOrder, const char* saveOrder);

// Sets every field of op from the element's attribute, the default when the
// attribute is absent or the host's conversion (xmltoa, xmltoi, xmltof,
// xmltob) rejects it. Unsigned 32-bit values are read as signed ones.
void readParameters(OperatorFrame& op, const XMLNode& node, const Schema& schema);

// Writes op's attributes, each as " name='value'": text escaped by the
// host's XML escaping (one tool shared by all operators), integers in
// decimal, flags as 1 or 0, a double with the stream's six significant
// digits unless those would not read back to the same value (then its
// shortest exact text).
void writeParameters(OperatorFrame& op, XMLOutStream& stream, const Schema& schema);

}  // namespace schema
