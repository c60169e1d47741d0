#include "app/table/RmatSpec.h"

#include <charconv>
#include <string_view>

namespace {

constexpr std::string_view Prefix = "rmat:";

// A plain decimal over the whole text.
bool parseNumber(std::string_view text, uint64_t* value)
{
    if (text.empty() || text.front() < '0' || text.front() > '9')
        return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
    return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

bool isRmatName(const std::string& name) { return std::string_view(name).starts_with(Prefix); }

bool parseRmatSpec(const std::string& name, RmatSpec* spec)
{
    if (!isRmatName(name))
        return false;
    std::string_view rest = std::string_view(name).substr(Prefix.size());
    uint64_t fields[3] = {0, 0, 1};
    int count = 0;
    for (;;) {
        const size_t colon = rest.find(':');
        if (count == 3 || !parseNumber(rest.substr(0, colon), &fields[count]))
            return false;
        ++count;
        if (colon == std::string_view::npos)
            break;
        rest = rest.substr(colon + 1);
    }
    if (count < 2 || fields[0] < 1 || fields[0] > uint64_t(RmatSpec::MaxScale) || fields[1] < 1 ||
        fields[1] > (RmatSpec::MaxDraws >> fields[0]))
        return false;
    spec->scale = int(fields[0]);
    spec->edgeFactor = int(fields[1]);
    spec->seed = fields[2];
    return true;
}

QString rmatSpecError(const char* option, const std::string& name)
{
    return QStringLiteral("sna: %1 takes rmat:SCALE:EDGEFACTOR[:SEED] (SCALE 1..%2, EDGEFACTOR 1 or more, "
                          "at most 2^32 draws EDGEFACTOR*2^SCALE, SEED 0..2^64-1, default 1; a file of this "
                          "name is ./%3), got '%3'")
        .arg(QLatin1String(option))
        .arg(RmatSpec::MaxScale)
        .arg(QString::fromStdString(name));
}
