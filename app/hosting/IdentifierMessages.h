#pragma once
// IdentifierMessages: the operator's log lines as the user reads them when
// sna has prepared the arc table (ArcFeed).
//
// The operator quotes node identifiers in three messages; after a dense
// feed it quotes dense numbers, which this translation replaces, the rest
// of each text staying the operator's (RunHints adds the hints after them):
//   "Error: Arc(%1,%2) is duplicated"                     both numbers -> identifiers
//   "ERROR: community for node '%1' is undefined"         the number -> identifier
//   "ERROR: multiply defined && inconsistent community for node '%1'."
//                                                          the quoted cell -> the
//                                                          table's own node cell
// Every other line passes as it is.

#include "app/hosting/ConsoleUI.h"

class ArcFeed;
class CommunityFeed;

class IdentifierMessages : public LogRewriter {
public:
    // Any of the feeds may be null (a table fed as it stands).
    IdentifierMessages(const ArcFeed* arcs, const CommunityFeed* communities);

    QString rewrite(int level, const QString& line) override;

private:
    QString identifier(const QString& number) const;

    const ArcFeed* arcs_;
    const CommunityFeed* communities_;
};
