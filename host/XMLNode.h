#pragma once
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <sstream>

class QDomDocument;

// The host document is written into a wide-character string stream.
using XMLOutStream = std::wostringstream;

// A shared handle onto one element of a parsed XML document (Qt's DOM). The
// handle keeps its document alive; copies share the element.
class XMLNode {
public:
    XMLNode();
    XMLNode(const XMLNode&);
    XMLNode& operator=(const XMLNode&);
    ~XMLNode();

    // An element without attributes (and without children).
    static XMLNode emptyNode();
    // The root element of an XML text; an empty node and *error set when the
    // text is not well-formed XML.
    static XMLNode parseString(const QString& xml, QString* error = nullptr);

    bool isNull() const;
    QString name() const;

    // The attribute's text, none when the element has no such attribute.
    std::optional<QString> getAttribute(const char* name, int* position = nullptr) const;
    void setAttribute(const QString& name, const QString& value);
    QStringList attributeNames() const;

    int nChildNode() const;
    XMLNode getChildNode(int i) const;

    // The element as XML text (attributes in document order).
    QString toString() const;

private:
    struct Data;
    std::shared_ptr<Data> d_;
};

// Attribute conversions: the text as string, int, double or boolean (a
// non-zero char), or the default when the text is none or not of that type.
QString xmltoa(const std::optional<QString>& text, const QString& defaultValue);
int xmltoi(const std::optional<QString>& text, int defaultValue);
double xmltof(const std::optional<QString>& text, double defaultValue);
char xmltob(const std::optional<QString>& text, char defaultValue);

// Escapes the five XML special characters, and tab, newline and carriage
// return as character references (so that an attribute keeps them). The
// result lives in the tool's buffer until the next toXML or freeBuffer.
class ToXMLStringTool {
public:
    const wchar_t* toXML(const QString& text);
    void freeBuffer();

private:
    std::wstring buffer_;
};
