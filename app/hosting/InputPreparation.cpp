#include "app/hosting/InputPreparation.h"

#include "app/hosting/Hints.h"
#include "app/hosting/OperatorSetup.h"
#include "app/table/TableSource.h"
#include "app/table/CsvWriter.h"

namespace {

std::unique_ptr<ArcFeed> makeArcFeed(IdsMode ids, std::optional<MergeRule> merge, const OperatorInfo& info,
                                     const XMLNode& element, TableSource* arcs, RowSource* rows,
                                     const GlobalParameters* run)
{
    if (!arcs || (ids == IdsMode::Plain && !merge))
        return nullptr;
    return std::make_unique<ArcFeed>(arcs, rows, arcFeedSetup(info, element, ids, merge), run);
}

}  // namespace

ArcFeedSetup arcFeedSetup(const OperatorInfo& info, const XMLNode& element, IdsMode ids, std::optional<MergeRule> merge)
{
    ArcFeedSetup setup;
    setup.a = parameterInForce(info, element, "a");
    setup.b = parameterInForce(info, element, "b");
    setup.w = parameterInForce(info, element, "w");
    setup.maxNodeIdx = parameterInForce(info, element, "maxNodeIdx").toUInt();
    setup.ids = ids;
    setup.merge = merge;
    return setup;
}

InputPreparation::InputPreparation(IdsMode ids, std::optional<MergeRule> merge, const OperatorInfo& info,
                                   const XMLNode& element, TableSource* arcs, RowSource* arcRows,
                                   TableSource* communities, RowSource* communityRows, const GlobalParameters* run)
    : arcs_(arcRows ? arcRows : arcs),
      communities_(communityRows ? communityRows : communities),
      typeName_(info.typeName),
      arcFeed_(makeArcFeed(ids, merge, info, element, arcs, arcRows, run)),
      communityFeed_(arcFeed_ && communities
                         ? std::make_unique<CommunityFeed>(communities, communityRows, arcFeed_.get(),
                                                           parameterInForce(info, element, "nodeID"))
                         : nullptr),
      messages_(arcFeed_.get(), communityFeed_.get())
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

int outputNodeColumns(const QString& typeName)
{
    return typeName == QLatin1String("SignificanceLevel") ? 2 : 1;
}

void InputPreparation::attachOutput(CsvWriter& writer, const OneRow& output) const
{
    if (!arcFeed_ || !arcFeed_->dense())
        return;
    const int nodeColumns = outputNodeColumns(typeName_);
    for (int c = 0; c < nodeColumns && c < output.numberOfColumns(); ++c)
        if (output.metaType(c).code == MetaInfo::Key)
            writer.setKeyText(c, &arcFeed_->identifiers());
}
