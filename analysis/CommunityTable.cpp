// The community of every graph node, read from the Leadership operator's
// input pin 1, and the dense numbering of the communities.
//
// Input: rows of (node identifier, community identifier) keys in any order,
// in the columns named by the operator's parameters; a node may be listed
// several times with the same community; rows of identifiers that are no
// graph node are ignored whole. Output: per node number the index of its
// community, indices 0..C-1 given in ascending community identifier.
//
// How: one pass over the rows, each looked up in the ascending node
// identifier table by bisection; the community identifier goes into a
// uint32 slot of the node, and a bitmap says which slots are defined, so
// every key 0..4294967295 is a valid identifier. Then the (identifier, node)
// pairs are sorted once as 64-bit words, identifier in the high half; a walk
// over the sorted words gives consecutive indices to consecutive distinct
// identifiers and writes each index straight into its node's slot, which
// from then on holds the index.
//
// Checks, in this order, each ending the read with one log line at level 1:
// no row at all, node column missing, community column missing, then per row
// an unreadable node cell, an unreadable community cell, a community that
// differs from the one the node already has; last, a graph node without a
// community (the largest such identifier is named).
#include "analysis/CommunityTable.h"

#include "graph/AllocationStop.h"
#include "graph/ArcLoader.h"
#include "graph/RunReport.h"
#include "host/ActionItem.h"
#include "host/MainUI.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

using run_report::fail;
using run_report::runGoesOn;

QString invalidNumber(const QString& column, const QString& text)
{
    return run_report::invalidNumber(column, text, "'.");
}

}  // namespace

CommunityTableResult readCommunityTable(ActionItem* item, const QString& nodeColumn,
                                        const QString& communityColumn,
                                        const std::vector<int32_t>& nodeIds, int32_t** community,
                                        int32_t* communityCount)
{
    *community = nullptr;
    *communityCount = 0;

    OneRow* row = item->getNextRowFromInPin(1);
    if (!row) {
        if (!runGoesOn(item))
            return CommunityTableResult::Stopped;  // the pin's source failed and logged it
        fail(item, QStringLiteral("ERROR: no communities?.\n"));
        return CommunityTableResult::Failed;
    }
    const int nodeIndex = row->getIndexOfColumn(nodeColumn);
    if (nodeIndex < 0) {
        fail(item, QStringLiteral("ERROR: column '%1' not found.\n").arg(nodeColumn));
        return CommunityTableResult::Failed;
    }
    const int communityIndex = row->getIndexOfColumn(communityColumn);
    if (communityIndex < 0) {
        fail(item, QStringLiteral("ERROR: column '%1' not found.\n").arg(communityColumn));
        return CommunityTableResult::Failed;
    }

    const int32_t n = int32_t(nodeIds.size());
    const size_t words = (size_t(n) + 63) / 64;
    uint32_t* key = guardedArray<uint32_t>(size_t(n), alloc_title::Leadership);
    uint64_t* defined = guardedArray<uint64_t>(words, alloc_title::Leadership);
    std::memset(defined, 0, sizeof(uint64_t) * words);
    auto isDefined = [defined](int32_t i) { return (defined[size_t(i) >> 6] >> (i & 63)) & 1; };
    auto release = [&] {
        std::free(key);
        std::free(defined);
    };

    for (; row; row = item->getNextRowFromInPin(1)) {
        bool ok = false;
        const uint32_t id = row->colAsKey(nodeIndex, &ok);
        if (!ok) {
            release();
            fail(item, invalidNumber(nodeColumn, row->col(nodeIndex)));
            return CommunityTableResult::Failed;
        }
        // Node identifiers are at most 2^31 - 1; a larger key is no node.
        const int32_t i =
            n > 0 && id <= uint32_t(INT32_MAX) ? findNodeIndex(nodeIds, int32_t(id)) : -1;
        if (i >= 0) {
            const uint32_t c = row->colAsKey(communityIndex, &ok);
            if (!ok) {
                release();
                fail(item, invalidNumber(communityColumn, row->col(communityIndex)));
                return CommunityTableResult::Failed;
            }
            if (!isDefined(i)) {
                key[i] = c;
                defined[size_t(i) >> 6] |= uint64_t(1) << (i & 63);
            } else if (key[i] != c) {
                release();
                fail(item, QStringLiteral("ERROR: multiply defined && inconsistent community for node '") +
                               row->col(nodeIndex) + QStringLiteral("'."));
                return CommunityTableResult::Failed;
            }
        }
        if (!runGoesOn(item)) {
            release();
            return CommunityTableResult::Stopped;
        }
    }
    if (!runGoesOn(item)) {
        release();
        return CommunityTableResult::Stopped;  // the pin's source failed and logged it
    }

    for (int32_t i = n - 1; i >= 0; --i) {
        if (!isDefined(i)) {
            release();
            fail(item, QStringLiteral("ERROR: community for node '%1' is undefined")
                           .arg(qint64(nodeIds[size_t(i)])));
            return CommunityTableResult::Failed;
        }
    }
    std::free(defined);

    // Numbering: sort (identifier, node) words, then give each run of equal
    // identifiers the next index.
    int32_t* index = reinterpret_cast<int32_t*>(key);
    int32_t count = 1;
    if (n > 0) {
        uint64_t* pairs = guardedArray<uint64_t>(size_t(n), alloc_title::Leadership);
        for (int32_t i = 0; i < n; ++i)
            pairs[i] = (uint64_t(key[i]) << 32) | uint32_t(i);
        std::sort(pairs, pairs + n);
        int32_t c = 0;
        for (int32_t j = 0; j < n; ++j) {
            if (j > 0 && (pairs[j] >> 32) != (pairs[j - 1] >> 32))
                ++c;
            index[uint32_t(pairs[j])] = c;
        }
        count = c + 1;
        std::free(pairs);
    }
    *community = index;
    *communityCount = count;
    return CommunityTableResult::Ok;
}
