// PLACEHOLDER: replaced by the community table reader.
#include "analysis/CommunityTable.h"
CommunityTableResult readCommunityTable(ActionItem*, const QString&, const QString&, const std::vector<int32_t>&, int32_t**, int32_t*) { return CommunityTableResult::Failed; }
