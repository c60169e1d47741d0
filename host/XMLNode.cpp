#include "host/XMLNode.h"

#include <QDomDocument>
#include <QDomElement>
#include <QDomNamedNodeMap>
#include <QTextStream>

struct XMLNode::Data {
    std::shared_ptr<QDomDocument> document;
    QDomElement element;
};

XMLNode::XMLNode() = default;
XMLNode::XMLNode(const XMLNode&) = default;
XMLNode& XMLNode::operator=(const XMLNode&) = default;
XMLNode::~XMLNode() = default;

XMLNode XMLNode::emptyNode()
{
    XMLNode node;
    node.d_ = std::make_shared<Data>();
    node.d_->document = std::make_shared<QDomDocument>();
    node.d_->element = node.d_->document->createElement(QStringLiteral("ActionItem"));
    node.d_->document->appendChild(node.d_->element);
    return node;
}

XMLNode XMLNode::parseString(const QString& xml, QString* error)
{
    auto document = std::make_shared<QDomDocument>();
    QString message;
    int line = 0, column = 0;
    if (!document->setContent(xml, &message, &line, &column)) {
        if (error)
            *error = QStringLiteral("line %1, column %2: %3").arg(line).arg(column).arg(message);
        return XMLNode();
    }
    XMLNode node;
    node.d_ = std::make_shared<Data>();
    node.d_->document = document;
    node.d_->element = document->documentElement();
    return node;
}

bool XMLNode::isNull() const { return !d_ || d_->element.isNull(); }

QString XMLNode::name() const { return isNull() ? QString() : d_->element.tagName(); }

std::optional<QString> XMLNode::getAttribute(const char* name, int*) const
{
    if (isNull())
        return std::nullopt;
    const QString key = QString::fromUtf8(name);
    if (!d_->element.hasAttribute(key))
        return std::nullopt;
    return d_->element.attribute(key);
}

void XMLNode::setAttribute(const QString& name, const QString& value)
{
    if (!isNull())
        d_->element.setAttribute(name, value);
}

QStringList XMLNode::attributeNames() const
{
    QStringList names;
    if (isNull())
        return names;
    const QDomNamedNodeMap attributes = d_->element.attributes();
    for (int i = 0; i < attributes.count(); ++i)
        names << attributes.item(i).nodeName();
    return names;
}

int XMLNode::nChildNode() const
{
    if (isNull())
        return 0;
    int n = 0;
    for (QDomElement e = d_->element.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        ++n;
    return n;
}

XMLNode XMLNode::getChildNode(int i) const
{
    if (isNull())
        return XMLNode();
    QDomElement e = d_->element.firstChildElement();
    for (; !e.isNull() && i > 0; --i)
        e = e.nextSiblingElement();
    if (e.isNull())
        return XMLNode();
    XMLNode node;
    node.d_ = std::make_shared<Data>();
    node.d_->document = d_->document;
    node.d_->element = e;
    return node;
}

QString XMLNode::toString() const
{
    if (isNull())
        return QString();
    QString text;
    QTextStream stream(&text);
    d_->element.save(stream, 0);
    return text;
}

QString xmltoa(const std::optional<QString>& text, const QString& defaultValue)
{
    return text ? *text : defaultValue;
}

int xmltoi(const std::optional<QString>& text, int defaultValue)
{
    if (!text)
        return defaultValue;
    bool ok = false;
    const qlonglong v = text->trimmed().toLongLong(&ok);
    // Unsigned 32-bit values are read as their signed 32-bit pattern.
    if (!ok || v < qlonglong(INT32_MIN) || v > qlonglong(UINT32_MAX))
        return defaultValue;
    return int(uint32_t(v));
}

double xmltof(const std::optional<QString>& text, double defaultValue)
{
    if (!text)
        return defaultValue;
    bool ok = false;
    const double v = text->trimmed().toDouble(&ok);
    return ok ? v : defaultValue;
}

char xmltob(const std::optional<QString>& text, char defaultValue)
{
    if (!text)
        return defaultValue;
    const QString t = text->trimmed().toLower();
    if (t == QLatin1String("true") || t == QLatin1String("yes"))
        return 1;
    if (t == QLatin1String("false") || t == QLatin1String("no"))
        return 0;
    bool ok = false;
    const qlonglong v = t.toLongLong(&ok);
    return ok ? char(v != 0) : defaultValue;
}

const wchar_t* ToXMLStringTool::toXML(const QString& text)
{
    buffer_.clear();
    const std::wstring wide = text.toStdWString();
    buffer_.reserve(wide.size());
    for (wchar_t c : wide) {
        switch (c) {
        case L'&': buffer_ += L"&amp;"; break;
        case L'<': buffer_ += L"&lt;"; break;
        case L'>': buffer_ += L"&gt;"; break;
        case L'\'': buffer_ += L"&apos;"; break;
        case L'"': buffer_ += L"&quot;"; break;
        // A reader replaces these by blanks where they stand as they are.
        case L'\t': buffer_ += L"&#9;"; break;
        case L'\n': buffer_ += L"&#10;"; break;
        case L'\r': buffer_ += L"&#13;"; break;
        default: buffer_ += c;
        }
    }
    return buffer_.c_str();
}

void ToXMLStringTool::freeBuffer() { std::wstring().swap(buffer_); }
