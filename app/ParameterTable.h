#pragma once
// ParameterTable: what the application knows of every operator's
// parameters: the XML attribute, its type, its default and its meaning, in
// the order in which describe lists them. Values given on the command line
// are checked here against the type before they become XML attributes.

#include <QString>

#include <vector>

namespace params {

enum class Kind { String, UInt32, Int32, Double, Bool };

struct Parameter {
    const char* attribute;
    Kind kind;
    const char* defaultText;
    const char* meaning;
};

// The parameters of an operator type name ("Leadership", ...); empty for an
// unknown name.
const std::vector<Parameter>& parametersOf(const QString& typeName);
// The parameter named so (exact attribute name), null when there is none.
const Parameter* find(const QString& typeName, const QString& attribute);

// "string", "unsigned 32-bit integer", ...
const char* kindName(Kind kind);

// Checks a value against its type. True with *normalised set to the text to
// store (booleans become "1" or "0"); false when malformed.
bool checkValue(Kind kind, const QString& text, QString* normalised);

}  // namespace params
