#include "operators/ParameterSchema.h"

#include "operators/OperatorFrame.h"

#include <QStringList>
#include <QtGlobal>

#include <charconv>
#include <string>
#include <type_traits>

namespace schema {

namespace {

// The host's conversions of attribute text into each field type: def when
// the text is absent or rejected.
QString convert(const std::optional<QString>& text, const QString& def) { return xmltoa(text, def); }
uint32_t convert(const std::optional<QString>& text, uint32_t def) { return uint32_t(xmltoi(text, int(def))); }
int32_t convert(const std::optional<QString>& text, int32_t def) { return xmltoi(text, def); }
double convert(const std::optional<QString>& text, double def) { return xmltof(text, def); }
bool convert(const std::optional<QString>& text, bool def) { return xmltob(text, char(def)) != 0; }

template <typename T>
T defaultValue(const Parameter& p)
{
    return convert(QString::fromLatin1(p.defaultText), T{});
}

// The field a member pointer names in op.
template <typename T>
T& fieldOf(OperatorFrame& op, T OperatorFrame::*f)
{
    return op.*f;
}

// The one escaping tool shared by all operators of the process.
ToXMLStringTool& xmlTool()
{
    static ToXMLStringTool tool;
    return tool;
}

// The value texts of saveXML (integers are streamed as they are).
const wchar_t* valueText(const QString& value) { return xmlTool().toXML(value); }
uint32_t valueText(uint32_t value) { return value; }
int32_t valueText(int32_t value) { return value; }
const wchar_t* valueText(bool value) { return value ? L"1" : L"0"; }
std::wstring valueText(double value)
{
    XMLOutStream six;
    six << value;
    const std::wstring wide = six.str();
    const std::string narrow(wide.begin(), wide.end());  // digits, sign, point, e
    double back = 0.0;
    std::from_chars(narrow.data(), narrow.data() + narrow.size(), back);
    if (back == value)
        return wide;
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::wstring(text, end);
}

std::vector<size_t> positions(const std::vector<Parameter>& parameters, const char* names)
{
    const QStringList list = QString::fromLatin1(names).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    std::vector<size_t> order;
    for (const QString& name : list)
        for (size_t i = 0; i < parameters.size(); ++i)
            if (name == QLatin1String(parameters[i].attribute))
                order.push_back(i);
    if (order.size() != parameters.size() || size_t(list.size()) != parameters.size())
        qFatal("parameter order '%s' does not name every parameter once", names);
    return order;
}

}  // namespace

Schema makeSchema(std::initializer_list<Parameter> own, const char* readOrder, const char* saveOrder)
{
    Schema schema;
    schema.parameters = {
        {"a", &OperatorFrame::a, "A", Saved::Always, {},
         "input column (pin 0) with the first node identifier of an arc", "pbA", 0},
        {"b", &OperatorFrame::b, "B", Saved::Always, {}, "input column (pin 0) with the second node identifier", "pbB", 0},
        {"w", &OperatorFrame::w, "Weight", Saved::Always, {}, "input column (pin 0) with the arc weight", "pbWeight", 0},
        // Node identifiers are signed 32-bit: the loader takes a larger
        // maxNodeIdx as the largest of them.
        {"maxNodeIdx", &OperatorFrame::maxNodeIdx, "500000000", Saved::UnlessDefault, Range{100000000, 999999999},
         "largest accepted node identifier", "sbMaxNodeIdx", -1, {}, INT32_MAX},
    };
    schema.parameters.insert(schema.parameters.end(), own.begin(), own.end());
    schema.readOrder = positions(schema.parameters, readOrder);
    schema.saveOrder = positions(schema.parameters, saveOrder);
    return schema;
}

void readParameters(OperatorFrame& op, const XMLNode& node, const Schema& schema)
{
    for (size_t i : schema.readOrder) {
        const Parameter& p = schema.parameters[i];
        const std::optional<QString> text = node.getAttribute(p.attribute);
        std::visit(
            [&](auto f) {
                auto& value = fieldOf(op, f);
                value = convert(text, defaultValue<std::decay_t<decltype(value)>>(p));
            },
            p.field);
    }
}

void writeParameters(OperatorFrame& op, XMLOutStream& stream, const Schema& schema)
{
    for (size_t i : schema.saveOrder) {
        const Parameter& p = schema.parameters[i];
        std::visit(
            [&](auto f) {
                const auto& value = fieldOf(op, f);
                if (p.saved == Saved::Always || value != defaultValue<std::decay_t<decltype(value)>>(p))
                    stream << L" " << p.attribute << L"='" << valueText(value) << L"'";
            },
            p.field);
    }
}

}  // namespace schema
