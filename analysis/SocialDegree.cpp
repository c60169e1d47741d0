// PLACEHOLDER: replaced by the social degree computation.
#include "graph/AdjacencyGraph.h"
void AdjacencyGraph::computeSocialDegrees(int64_t*, int64_t*, int32_t) const {}
