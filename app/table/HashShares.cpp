#include "app/table/HashShares.h"

namespace {
const int kStartThreads = omp_get_max_threads();
}  // namespace

int hash_shares::hostThreads() { return kStartThreads; }
