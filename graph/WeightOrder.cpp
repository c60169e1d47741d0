// One list ordered by (weight, neighbour); WeightOrder.h says how and why.
#include "graph/WeightOrder.h"

#include "host/Sort.h"

#include <algorithm>
#include <cstring>

namespace {

// Lists up to this length are sorted by insertion: on a few keys it does
// fewer moves than a quicksort's partitions.
constexpr int32_t kInsertionLength = 24;
// Lists from this length on are radix sorted: a few passes over the keys
// instead of log2(degree) levels of comparisons.
constexpr int32_t kRadixLength = 1024;
constexpr int kDigitBits = 11;
constexpr int kMaxPasses = (64 + kDigitBits - 1) / kDigitBits;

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

// Least significant digit first, every digit's counts taken in one sweep.
// Keys are below 2^bits; returns the buffer (keys or spare) that holds them
// sorted.
uint64_t* radixSort(uint64_t* keys, uint64_t* spare, int32_t n, int bits)
{
    constexpr uint32_t kDigits = 1u << kDigitBits;
    constexpr uint64_t kMask = kDigits - 1;
    const int passes = std::max(1, (bits + kDigitBits - 1) / kDigitBits);
    uint32_t counts[kMaxPasses][kDigits];  // 48 KiB of stack
    std::memset(counts, 0, sizeof(counts[0]) * size_t(passes));
    for (int32_t k = 0; k < n; ++k)
        for (int p = 0; p < passes; ++p)
            ++counts[p][(keys[k] >> (p * kDigitBits)) & kMask];
    for (int p = 0; p < passes; ++p) {
        uint32_t sum = 0;
        for (uint32_t& c : counts[p]) {
            const uint32_t here = c;
            c = sum;
            sum += here;
        }
        const int shift = p * kDigitBits;
        for (int32_t k = 0; k < n; ++k)
            spare[counts[p][(keys[k] >> shift) & kMask]++] = keys[k];
        std::swap(keys, spare);
    }
    return keys;
}

inline int bitsOf(uint32_t x) { return x ? 32 - __builtin_clz(x) : 0; }

}  // namespace

void orderListByWeight(double* weights, int32_t* neighbours, int32_t degree, uint64_t* scratch)
{
    if (degree < 2)
        return;
    // Packed keys, and whether every weight is a whole number in [1, 2^32).
    // A weight outside that range is tested before it is converted.
    bool whole = true;
    uint32_t lowest = UINT32_MAX, highest = 0, neighbourBits = 0;
    for (int32_t k = 0; k < degree; ++k) {
        const double w = weights[k];
        const bool inRange = w >= 1.0 && w < 4294967296.0;
        const uint32_t count = inRange ? uint32_t(w) : 0;
        whole &= inRange && double(count) == w;
        lowest = std::min(lowest, count);
        highest = std::max(highest, count);
        neighbourBits |= uint32_t(neighbours[k]);
        scratch[k] = uint64_t(count) << 32 | uint32_t(neighbours[k]);
    }
    if (!whole) {
        sortDoubleIntNoAllocation(weights, neighbours, 0, degree, nullptr, nullptr);
        return;
    }
    if (degree < kRadixLength) {
        if (degree <= kInsertionLength)
            insertionSort(scratch, degree);
        else
            std::sort(scratch, scratch + degree);
        for (int32_t k = 0; k < degree; ++k) {
            weights[k] = double(uint32_t(scratch[k] >> 32));
            neighbours[k] = int32_t(uint32_t(scratch[k]));
        }
        return;
    }
    // The radix sort takes the keys narrowed to the bits that vary: the
    // weight above its lowest value, then the neighbour in the bits its
    // largest value needs. The narrowing keeps the order and is undone below.
    const int shift = bitsOf(neighbourBits);
    const uint64_t neighbourMask = (uint64_t(1) << shift) - 1;
    for (int32_t k = 0; k < degree; ++k)
        scratch[k] = (((scratch[k] >> 32) - lowest) << shift) | (scratch[k] & neighbourMask);
    const uint64_t* sorted =
        radixSort(scratch, scratch + degree, degree, shift + bitsOf(highest - lowest));
    for (int32_t k = 0; k < degree; ++k) {
        weights[k] = double(uint32_t(sorted[k] >> shift) + lowest);
        neighbours[k] = int32_t(sorted[k] & neighbourMask);
    }
}
