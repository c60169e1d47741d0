#include "app/ParameterTable.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>

namespace params {

namespace {

const std::vector<Parameter> commonArcs = {
    {"a", Kind::String, "A", "input column (pin 0) with the first node identifier of an arc"},
    {"b", Kind::String, "B", "input column (pin 0) with the second node identifier"},
    {"w", Kind::String, "Weight", "input column (pin 0) with the arc weight"},
    {"maxNodeIdx", Kind::UInt32, "500000000", "largest accepted node identifier"},
};

std::vector<Parameter> withArcs(std::initializer_list<Parameter> own)
{
    std::vector<Parameter> all = commonArcs;
    all.insert(all.end(), own.begin(), own.end());
    return all;
}

const std::vector<Parameter> leadership = withArcs({
    {"nodeID", Kind::String, "A", "input column (pin 1) with the node identifier"},
    {"communityID", Kind::String, "Community", "input column (pin 1) with the community identifier"},
    {"algo1", Kind::Bool, "false", "variant 1: heaviest-weight contact, normalised by node count"},
    {"algo2", Kind::Bool, "false", "variant 2: highest-ranking contact, normalised by node count"},
    {"algo3", Kind::Bool, "false", "variant 3: highest weighted-ranking contact, normalised by node count"},
    {"algo4", Kind::Bool, "false", "variant 4: heaviest-weight contact, normalised by community size"},
    {"algo5", Kind::Bool, "false", "variant 5: highest-ranking contact, normalised by community size"},
    {"algo6", Kind::Bool, "false", "variant 6: highest weighted-ranking contact, normalised by community size"},
    {"minDelta", Kind::Double, "1e-08", "stop when the largest change of an iteration is not above this"},
    {"maxNIteration", Kind::Int32, "1000", "largest number of iterations"},
    {"separateDisconnectedComponents", Kind::Bool, "false",
     "normalise by component size instead of node count (variants 4 to 6)"},
});

const std::vector<Parameter> nodeAnalysis = withArcs({
    {"ncut", Kind::Int32, "200", "largest number of weighted core levels"},
    {"ncpu", Kind::Int32, "-1", "thread count; below 1 means all processors"},
});

const std::vector<Parameter> significance = commonArcs;
const std::vector<Parameter> none;

bool parseInteger(const QString& text, int64_t lo, int64_t hi)
{
    const std::string s = text.trimmed().toStdString();
    if (s.empty())
        return false;
    int64_t v = 0;
    const char* b = s.data();
    if (*b == '+')
        ++b;
    auto [p, ec] = std::from_chars(b, s.data() + s.size(), v);
    return ec == std::errc() && p == s.data() + s.size() && v >= lo && v <= hi;
}

}  // namespace

const std::vector<Parameter>& parametersOf(const QString& typeName)
{
    if (typeName == QLatin1String("Leadership"))
        return leadership;
    if (typeName == QLatin1String("NodeAnalysis"))
        return nodeAnalysis;
    if (typeName == QLatin1String("SignificanceLevel"))
        return significance;
    return none;
}

const Parameter* find(const QString& typeName, const QString& attribute)
{
    for (const Parameter& p : parametersOf(typeName))
        if (attribute == QLatin1String(p.attribute))
            return &p;
    return nullptr;
}

const char* kindName(Kind kind)
{
    switch (kind) {
    case Kind::String: return "string";
    case Kind::UInt32: return "unsigned 32-bit integer";
    case Kind::Int32: return "signed 32-bit integer";
    case Kind::Double: return "number";
    case Kind::Bool: return "boolean (1, 0, true, false)";
    }
    return "";
}

bool checkValue(Kind kind, const QString& text, QString* normalised)
{
    switch (kind) {
    case Kind::String:
        *normalised = text;
        return true;
    case Kind::UInt32:
        *normalised = text.trimmed();
        return parseInteger(text, 0, int64_t(UINT32_MAX));
    case Kind::Int32:
        *normalised = text.trimmed();
        return parseInteger(text, INT32_MIN, INT32_MAX);
    case Kind::Double: {
        const std::string s = text.trimmed().toStdString();
        double v = 0;
        auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
        *normalised = text.trimmed();
        return !s.empty() && ec == std::errc() && p == s.data() + s.size() && std::isfinite(v);
    }
    case Kind::Bool: {
        const QString t = text.trimmed().toLower();
        if (t == QLatin1String("1") || t == QLatin1String("true")) {
            *normalised = QStringLiteral("1");
            return true;
        }
        if (t == QLatin1String("0") || t == QLatin1String("false")) {
            *normalised = QStringLiteral("0");
            return true;
        }
        return false;
    }
    }
    return false;
}

}  // namespace params
