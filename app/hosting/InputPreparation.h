#pragma once
// InputPreparation: what sna run puts between its tables and the operator
// (--ids, --merge): the arc feed of pin 0 (ArcFeed), the community feed of
// pin 1 (CommunityFeed), the translation of the operator's messages
// (IdentifierMessages) and the user's identifiers in the output's node
// columns. With --ids plain and no --merge there is nothing between them:
// the tables feed the pins as they stand.

#include "app/hosting/ArcFeed.h"
#include "app/hosting/CommunityFeed.h"
#include "app/hosting/IdentifierMessages.h"

#include <memory>
#include <optional>

class TableSource;
class CsvWriter;
class GlobalParameters;
class XMLNode;
struct OperatorInfo;

// The arc feed's columns and maxNodeIdx as the operator has them in force,
// with ids and merge.
ArcFeedSetup arcFeedSetup(const OperatorInfo& info, const XMLNode& element, IdsMode ids = IdsMode::Auto,
                          std::optional<MergeRule> merge = std::nullopt);

// The output's node columns, its first ones: both ends of each arc row
// (SignificanceLevel), the node of each node row (the others).
int outputNodeColumns(const QString& typeName);

class InputPreparation {
public:
    // The tables may be null (a layout run reads none) and stay the caller's.
    // Their rows are read through arcRows and communityRows (the pins' feeds,
    // PinFeed; null reads the tables themselves), which stay the caller's.
    InputPreparation(IdsMode ids, std::optional<MergeRule> merge, const OperatorInfo& info,
                     const XMLNode& element, TableSource* arcs, RowSource* arcRows, TableSource* communities,
                     RowSource* communityRows, const GlobalParameters* run);

    // The sources of pins 0 and 1.
    RowSource* arcSource() const;
    RowSource* communitySource() const;
    LogRewriter* messages() { return &messages_; }
    // The arc feed, null when the arc table feeds pin 0 as it stands.
    const ArcFeed* arcFeed() const { return arcFeed_.get(); }

    // Once the operator has declared its output columns (after its first
    // call): its node columns show the user's identifiers when the pin
    // saw dense numbers.
    void attachOutput(CsvWriter& writer, const OneRow& output) const;

private:
    RowSource* arcs_;
    RowSource* communities_;
    QString typeName_;
    std::unique_ptr<ArcFeed> arcFeed_;
    std::unique_ptr<CommunityFeed> communityFeed_;
    IdentifierMessages messages_;
};
