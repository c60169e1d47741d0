#pragma once
// The arc loader: turns the arc table on an operator's input pin 0 into an
// AdjacencyGraph.
//
// First pass: every row's two node identifiers (keys from 0 to maxNodeIdx)
// and weight are checked; rows of positive weight are counted per identifier
// in a chunked counter and spooled to a temporary row file, rows of weight 0
// or NaN are dropped. No arc is held in memory. Then the identifiers with a
// count become node numbers in ascending order, the graph is allocated once
// at its exact size, and the second pass reads the spool back into it,
// mapping identifiers to node numbers through the counter (reused as a
// table indexed by identifier) and placing rows through a short prefetching
// pipeline so that the random accesses overlap. Last, repeated arcs (and self-loops)
// are rejected and every node's lists are ordered by weight, ties by
// neighbour number. When every accepted weight is a whole number in
// [1, 2^32) (counts, the usual weights), the second pass stores each entry
// as one 8-byte key (weight and neighbour, graph/WeightOrder.h) in its
// weight slot: half the random writes of a weight and a neighbour apart.
// The repeated-arc check reads the keys, and the weight order sorts them
// where they are and writes both lists from them.
//
// The repeated-arc check compares a short list's entries pair by pair and
// marks a long list's neighbours in one array of N entries (the node number
// is the mark, so the array is never cleared). Nodes are examined from
// N - 1 down and the smallest neighbour that a node's list holds twice is
// reported: the same arc as sorting each list and taking its first equal
// pair, without the sorts. Each list is checked and then ordered by weight
// while it is in the cache. The weight order packs each list of whole-number
// weights into 64-bit keys (graph/WeightOrder.h).
//
// Every way out removes the spool file: a complete load, a failed row, a
// stop by the host, a repeated arc. A spool that cannot be written, or does
// not read back exactly as written, fails the run with one error naming the
// file and the reason.
//
// Cost: two passes over the arcs, O(I) for the numbering where I is the
// largest identifier, O(entries) for the repeated-arc check and
// O(entries log degree) for the ordering. Peak memory (second pass): the
// graph block (12 bytes per entry, 16 per node), 4 bytes per identifier
// value up to I (in 2 MiB slabs of huge pages), 8 bytes per node
// (identifier table, next positions; 12 from 2^32 entries on) and the
// spool buffers.

#include <QString>

#include <cstdint>
#include <vector>

class ActionItem;
class AdjacencyGraph;

// Loads the graph. Returns null when the load failed (its message is in the
// log and the run is marked failed) or when the run no longer goes on: the
// host stopped it, or it failed elsewhere (another operator, or the input
// pin's source, whose fault the host logs and marks); then nothing is
// logged or marked. The node identifier table receives the identifier of
// every node number, ascending, even when a later step fails. The spool file
// at spoolPath is removed on every way out. allocTitle names the calling
// operator for the allocation stop.
AdjacencyGraph* loadArcGraph(ActionItem* item, const QString& columnA, const QString& columnB,
                             const QString& columnW, const QString& spoolPath,
                             std::vector<int32_t>& nodeIds, uint32_t maxNodeIdx,
                             const char* allocTitle);

// Node number of an identifier in an ascending table, -1 when absent; a
// bisection in O(log N). The table must not be empty.
int32_t findNodeIndex(const std::vector<int32_t>& nodeIds, int32_t id);

// Optional observer of the load's phases, null unless set (benchmarks time
// the phases with it). Called with "first pass", "numbering",
// "construction", "second pass", "duplicate check" and "weight ordering" as
// each one ends. The repeated-arc check runs list by list within the weight
// ordering: "duplicate check" comes as the two begin.
using LoaderPhaseHook = void (*)(const char* phase);
extern LoaderPhaseHook loaderPhaseHook;

// The largest identifier the loader accepts for a maxNodeIdx parameter: the
// identifier table holds signed 32-bit values, so larger settings are cut
// to 2147483647.
uint32_t effectiveMaxNodeIdx(uint32_t maxNodeIdx);
