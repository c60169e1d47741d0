#pragma once
// The community table of the Leadership operator (its input pin 1): matches
// node/community rows against the graph's node identifier table and numbers
// the communities 0..C-1 in ascending community identifier.

#include <QString>

#include <cstdint>
#include <vector>

class ActionItem;

enum class CommunityTableResult {
    Ok,       // *community (N ints, malloc'ed, the caller frees it) and *communityCount set
    Failed,   // an error line is in the log and the run is marked failed
    Stopped,  // the host ended the run while the table was read; nothing logged
};

CommunityTableResult readCommunityTable(ActionItem* item, const QString& nodeColumn,
                                        const QString& communityColumn,
                                        const std::vector<int32_t>& nodeIds, int32_t** community,
                                        int32_t* communityCount);
