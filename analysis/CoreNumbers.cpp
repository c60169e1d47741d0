// PLACEHOLDER: replaced by the core number computations.
#include "graph/AdjacencyGraph.h"
void AdjacencyGraph::computeCoreNumbers(int32_t*) const {}
void AdjacencyGraph::computeWeightedCoreNumbers(double*, int32_t) const {}
