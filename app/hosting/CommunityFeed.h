#pragma once
// CommunityFeed: the source of input pin 1 (Leadership's node/community
// table) when pin 0 was fed dense node numbers (ArcFeed): the node cell of
// every row is translated through the same IdentifierMap before the
// operator reads it.
//
// A node cell holding an identifier of the arcs carries the identifier's
// dense number; any other valid identifier carries the number D (the
// identifier count), which is no node of the graph, so the operator skips
// the row as it skips a row of a node without arcs. An empty node cell
// passes unchanged (the operator rejects it with its own message), and so
// do every other cell and the table's columns. The original text of the
// last node cell fed is kept: the operator quotes that cell when it finds
// a node listed with two communities. With a table whose header lacks the
// node column, or when pin 0 was not fed dense numbers, the table is fed
// as it stands. Cost: one bisection of the map per row; nothing allocated
// per row.

#include "host/OneRow.h"
#include "host/RowSource.h"

#include <QString>

#include <string>
#include <vector>

class ArcFeed;
class TableSource;

class CommunityFeed : public RowSource {
public:
    // The table and the arc feed stay the caller's and must outlive this.
    // The rows are read through rows (PinFeed), or from the table when it
    // is null; the header comes from the table.
    CommunityFeed(TableSource* table, RowSource* rows, const ArcFeed* arcs, QString nodeColumn);

    OneRow* nextRow() override;
    bool failed() const override;
    QString errorMessage() const override;
    double progress() const override;
    const OneRow* layout() const override;

    // The node cell of the last row fed, as the table holds it.
    const std::string& lastNodeCell() const { return lastNode_; }

private:
    TableSource* table_;
    RowSource* rows_;
    const ArcFeed* arcs_;
    QString nodeColumn_;
    bool started_ = false;
    bool translate_ = false;
    int column_ = -1;
    OneRow row_;
    std::vector<std::string_view> cells_;
    std::string number_;
    std::string lastNode_;
};
