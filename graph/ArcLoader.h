#pragma once
// The arc loader: turns the arc table on an operator's input pin 0 into an
// AdjacencyGraph.
//
// First pass: every row's two node identifiers (keys from 0 to maxNodeIdx)
// and weight are checked; rows of positive weight are counted per identifier
// in a chunked counter and spooled to a temporary row file, rows of weight 0
// or NaN are dropped. No arc is held in memory. Then the identifiers with a
// count become node numbers in ascending order, the graph is allocated once
// at its exact size, and the second pass reads the spool back into it. Last,
// repeated arcs (and self-loops) are rejected and every node's lists are
// ordered by weight.
//
// Cost: two passes over the arcs, O(I) for the numbering where I is the
// largest identifier, O(entries) for the duplicate check and
// O(entries log degree) for the ordering. Peak memory: the graph block, 4
// bytes per identifier value up to I, the node table and the spool buffers.

#include <QString>

#include <cstdint>
#include <vector>

class ActionItem;
class AdjacencyGraph;

// Loads the graph. Returns null when the load failed (its message is in the
// log and the run is marked failed) or when the host stopped the run
// (nothing logged). The node identifier table receives the identifier of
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
// each one ends.
using LoaderPhaseHook = void (*)(const char* phase);
extern LoaderPhaseHook loaderPhaseHook;

// The largest identifier the loader accepts for a maxNodeIdx parameter: the
// identifier table holds signed 32-bit values, so larger settings are cut
// to 2147483647.
uint32_t effectiveMaxNodeIdx(uint32_t maxNodeIdx);
