#include "app/hosting/EditorWidgets.h"

namespace {
const EditorWidget widgets[] = {
    {"pbA", "a", 0},
    {"pbB", "b", 0},
    {"pbWeight", "w", 0},
    {"pbNodeID", "nodeID", 1},
    {"pbCommunityID", "communityID", 1},
    {"sbMaxNodeIdx", "maxNodeIdx", -1},
    {"cbAlgo1", "algo1", -1},
    {"cbAlgo2", "algo2", -1},
    {"cbAlgo3", "algo3", -1},
    {"cbAlgo4", "algo4", -1},
    {"cbAlgo5", "algo5", -1},
    {"cbAlgo6", "algo6", -1},
    {"sbMaxNIteration", "maxNIteration", -1},
    {"leMinDelta", "minDelta", -1},
    {"cbSeparateComponents", "separateDisconnectedComponents", -1},
    {"sbNCut", "ncut", -1},
    {"sbNCpu", "ncpu", -1},
};
}  // namespace

std::span<const EditorWidget> editorWidgets() { return widgets; }
