// The parameter query: each operator type's schema as the plain C records of
// plugin/ParameterQuery.h, built once on the first call.

#include "plugin/ParameterQuery.h"

#include "operators/ParameterSchema.h"
#include "operators/OperatorFrame.h"
#include "plugin/MorvelinPluginSNA.h"

#include <QtGlobal>

#include <vector>

static_assert(int(schema::Kind::String) == SNA_PARAMETER_STRING && int(schema::Kind::UInt32) == SNA_PARAMETER_UINT32 &&
              int(schema::Kind::Int32) == SNA_PARAMETER_INT32 && int(schema::Kind::Double) == SNA_PARAMETER_DOUBLE &&
              int(schema::Kind::Bool) == SNA_PARAMETER_BOOL);

namespace {

std::vector<SnaParameter> records(const schema::Schema& schema)
{
    std::vector<SnaParameter> list;
    for (const schema::Parameter& p : schema.parameters)
        list.push_back({p.attribute, int(p.kind()), p.defaultText, p.meaning, p.range ? 1 : 0,
                        p.range ? p.range->minimum : 0, p.range ? p.range->maximum : 0, p.defined ? 1 : 0,
                        p.defined ? p.defined->minimum : 0, p.defined ? p.defined->maximum : 0,
                        p.readAsAtMost});
    return list;
}

}  // namespace

extern "C" Q_DECL_EXPORT const SnaParameter* sna_operator_parameters(int type, int* count)
{
    static const std::vector<std::vector<SnaParameter>> all = [] {
        std::vector<std::vector<SnaParameter>> types;
        for (int t = 0; const frame::Descriptor* descriptor = MorvelinPluginSNA::operatorType(t); ++t)
            types.push_back(records(descriptor->parameters));
        return types;
    }();
    if (type < 0 || size_t(type) >= all.size()) {
        *count = 0;
        return nullptr;
    }
    *count = int(all[size_t(type)].size());
    return all[size_t(type)].data();
}
