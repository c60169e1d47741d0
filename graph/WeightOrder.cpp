// One list ordered by (weight, neighbour); WeightOrder.h says how and why.
#include "graph/WeightOrder.h"

#include "host/Sort.h"

#include <algorithm>

namespace {

// Lists up to this length are sorted by insertion: on a few keys it does
// fewer moves than a quicksort's partitions.
constexpr int32_t kInsertionLength = 24;

void insertionSort(uint64_t* keys, int32_t n)
{
    for (int32_t i = 1; i < n; ++i) {
        const uint64_t key = keys[i];
        int32_t j = i;
        for (; j > 0 && key < keys[j - 1]; --j)
            keys[j] = keys[j - 1];
        keys[j] = key;
    }
}

}  // namespace

void orderListByWeight(double* weights, int32_t* neighbours, int32_t degree, uint64_t* scratch)
{
    if (degree < 2)
        return;
    // Packed keys, and whether every weight is a whole number in [1, 2^32).
    // A weight outside that range is tested before it is converted.
    bool whole = true;
    for (int32_t k = 0; k < degree; ++k) {
        const double w = weights[k];
        const bool inRange = w >= 1.0 && w < 4294967296.0;
        const uint32_t count = inRange ? uint32_t(w) : 0;
        whole &= inRange && double(count) == w;
        scratch[k] = uint64_t(count) << 32 | uint32_t(neighbours[k]);
    }
    if (!whole) {
        sortDoubleIntNoAllocation(weights, neighbours, 0, degree, nullptr, nullptr);
        return;
    }
    if (degree <= kInsertionLength)
        insertionSort(scratch, degree);
    else
        std::sort(scratch, scratch + degree);
    for (int32_t k = 0; k < degree; ++k) {
        weights[k] = double(uint32_t(scratch[k] >> 32));
        neighbours[k] = int32_t(uint32_t(scratch[k]));
    }
}
