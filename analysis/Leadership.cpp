// PLACEHOLDER: replaced by the leadership ranking.
#include "graph/AdjacencyGraph.h"
void AdjacencyGraph::computeLeadership(double*, const int32_t*, int32_t, double, int32_t, bool, int32_t) const {}
