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
    Stopped,  // the host ended the run (or the pin's source failed and said so itself)
};

// Reads pin 1 of item to its end. Community identifiers are keys from 0 to
// 4294967295, every one of them valid. On Ok, (*community)[i] is the index of
// node i's community and *communityCount the number of distinct communities
// among the graph's nodes (1 for a graph without nodes). On Failed or Stopped
// *community is null. Cost: O(R log N) for R rows, O(N log N) for the
// numbering; at most about 12 bytes per node of memory through the allocation stop titled
// "Leadership".
CommunityTableResult readCommunityTable(ActionItem* item, const QString& nodeColumn,
                                        const QString& communityColumn,
                                        const std::vector<int32_t>& nodeIds, int32_t** community,
                                        int32_t* communityCount);
