#pragma once
// OperatorSetup: turns an operator name, a document and --set overrides into
// an operator ready to run.
//
// An operator is always made the way the host makes it: the plug-in's
// factory gives one with default parameters, and that one's createFromXML
// builds the operator of the run from an XML element (the document's element
// of that operator type, or an empty one) with the GlobalParameters of the
// run. Overrides are checked against the operator's parameters as the
// plug-in gives them (name and type) and written into the element as
// attributes before createFromXML reads it.
// Every problem is one line for stderr and a usage error (exit status 2).
// On the command line a value must also be text that a document can hold
// and, for an integer the operator leaves undefined in part of its type's
// range (ncut below 1), within the defined range.

#include "host/XMLNode.h"
#include "plugin/ParameterQuery.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <span>
#include <string>
#include <vector>

class ActionItem;
class GlobalParameters;
class PluginLoader;

struct OperatorInfo {
    int type = -1;
    QString typeName;
    QString description;
    QStringList categories;
    QStringList keywords;
    std::span<const SnaParameter> parameters;  // in their listing order
    std::span<const SnaColumn> columns;        // every output column the row can hold
};

class OperatorSetup {
public:
    static constexpr int TypeCount = 3;  // 0 NodeAnalysis, 1 SignificanceLevel, 2 Leadership

    explicit OperatorSetup(const PluginLoader& plugin) : plugin_(plugin) {}

    // The operators of the plug-in, by type number.
    std::vector<OperatorInfo> operators() const;
    // The type whose name matches (case-insensitively); *info filled. False
    // with *error naming it when there is none.
    bool findOperator(const QString& name, OperatorInfo* info, QString* error) const;

    // The element holding the operator's parameters: the document's element
    // of that type (docPath may be empty: an empty element), with the
    // overrides applied. False with *error.
    bool parameterElement(const OperatorInfo& info, const QString& docPath,
                          const std::vector<std::string>& sets, XMLNode* element, QString* error) const;

    // The largest document read: a longer one is refused before it is read
    // whole (a document holds parameters; this bounds the parser's memory).
    static constexpr qint64 MaxDocumentBytes = qint64(16) << 20;
    // The bytes of the document file. False with *error when it cannot be
    // read or is larger than MaxDocumentBytes.
    static bool readDocument(const QString& docPath, QByteArray* bytes, QString* error);

    // findOperator, then parameterElement: the type and the element of a
    // command's operator. False with *error.
    bool resolve(const QString& name, const QString& docPath, const std::vector<std::string>& sets,
                 OperatorInfo* info, XMLNode* element, QString* error) const
    {
        return findOperator(name, info, error) && parameterElement(*info, docPath, sets, element, error);
    }

    // The warnings about values of the element that the operator takes as
    // another value (a maxNodeIdx above 2147483647), one line each.
    static QStringList valueWarnings(const OperatorInfo& info, const XMLNode& element);

    // The operator of a run, made by createFromXML from the element; owned
    // by the caller. Null with *error.
    ActionItem* build(const OperatorInfo& info, const XMLNode& element, GlobalParameters* parameters,
                      QString* error) const;

    // The operator's element as its saveXML writes it (one line and a line
    // break).
    static QString elementText(ActionItem* item);
    // The document text holding the operator's element as its saveXML
    // writes it, inside a <MorvelinDocument> root.
    static QString documentText(ActionItem* item);
    // The document text with the operator's element put in: the first child
    // of the root whose type attribute names typeName (in any case, as
    // parameterElement finds it), or the root itself when it is such an
    // element, is replaced by element (elementText); without one, element is
    // added as the root's last child. Every other byte of the document stays
    // as it is. False with *error when the text is not well-formed XML.
    // Cost: one pass over the text.
    static bool mergeDocument(const QString& document, const QString& typeName, const QString& element,
                              QString* merged, QString* error);
    // The text to save at docPath for the operator: the document there (a
    // file that is not empty) with the operator's element merged in, or a new
    // document. False with *error (one line for stderr) when the file cannot
    // be read or is not well-formed XML.
    static bool documentToSave(const QString& docPath, ActionItem* item, QString* text, QString* error);

    // The parameter named so (exact attribute name), null when there is none.
    static const SnaParameter* findParameter(const OperatorInfo& info, const QString& attribute);
    // "string", "unsigned 32-bit integer", ... for a parameter kind.
    static const char* kindName(int kind);
    // Checks a value against its kind. True with *normalised set to the text
    // to store (booleans become "1" or "0"); false when malformed.
    static bool checkValue(int kind, const QString& text, QString* normalised);

private:
    const PluginLoader& plugin_;
};
