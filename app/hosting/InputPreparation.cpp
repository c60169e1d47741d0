#include "app/hosting/InputPreparation.h"

#include "app/hosting/OperatorSetup.h"
#include "app/table/CsvReader.h"
#include "app/table/CsvWriter.h"

namespace {

// The run's value of an operator parameter: the element's attribute, or
// the parameter's default.
QString parameterText(const OperatorInfo& info, const XMLNode& element, const char* attribute)
{
    if (const std::optional<QString> value = element.getAttribute(attribute))
        return *value;
    const SnaParameter* p = OperatorSetup::findParameter(info, QString::fromLatin1(attribute));
    return p ? QString::fromLatin1(p->defaultText) : QString();
}

std::unique_ptr<ArcFeed> makeArcFeed(IdsMode ids, std::optional<MergeRule> merge, const OperatorInfo& info,
                                     const XMLNode& element, CsvReader* arcs, const GlobalParameters* run)
{
    if (!arcs || (ids == IdsMode::Plain && !merge))
        return nullptr;
    ArcFeedSetup setup;
    setup.a = parameterText(info, element, "a");
    setup.b = parameterText(info, element, "b");
    setup.w = parameterText(info, element, "w");
    setup.maxNodeIdx = parameterText(info, element, "maxNodeIdx").toUInt();
    setup.ids = ids;
    setup.merge = merge;
    return std::make_unique<ArcFeed>(arcs, setup, run);
}

}  // namespace

InputPreparation::InputPreparation(IdsMode ids, std::optional<MergeRule> merge, const OperatorInfo& info,
                                   const XMLNode& element, CsvReader* arcs, CsvReader* communities,
                                   const GlobalParameters* run)
    : arcs_(arcs),
      communities_(communities),
      typeName_(info.typeName),
      arcFeed_(makeArcFeed(ids, merge, info, element, arcs, run)),
      communityFeed_(arcFeed_ && communities
                         ? std::make_unique<CommunityFeed>(communities, arcFeed_.get(),
                                                           parameterText(info, element, "nodeID"))
                         : nullptr),
      messages_(arcFeed_.get(), communityFeed_.get(), merge.has_value())
{
}

RowSource* InputPreparation::arcSource() const
{
    return arcFeed_ ? static_cast<RowSource*>(arcFeed_.get()) : arcs_;
}

RowSource* InputPreparation::communitySource() const
{
    return communityFeed_ ? static_cast<RowSource*>(communityFeed_.get()) : communities_;
}

void InputPreparation::attachOutput(CsvWriter& writer, const OneRow& output) const
{
    if (!arcFeed_ || !arcFeed_->dense())
        return;
    // The node columns: both ends of each arc row, the node of each node row.
    const int nodeColumns = typeName_ == QLatin1String("SignificanceLevel") ? 2 : 1;
    for (int c = 0; c < nodeColumns && c < output.numberOfColumns(); ++c)
        if (output.metaType(c).code == MetaInfo::Key)
            writer.setKeyText(c, &arcFeed_->identifiers());
}
