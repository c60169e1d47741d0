// One list ordered by (weight, neighbour); WeightOrder.h says how and why.
#include "graph/WeightOrder.h"

#include "host/Sort.h"

#include <algorithm>
#include <cstring>

namespace {

// Lists up to this length are sorted by insertion: on a few keys it does
// fewer moves than a quicksort's partitions.
constexpr int32_t kInsertionLength = 24;
// Longer lists, below kRadixLength, are scattered by their keys' top digit
// into buckets of a few keys each (about degree / 4 digit values), each
// then sorted where it landed: by insertion up to kBucketInsertion keys, by
// std::sort when longer (keys crowded in one top digit). On lists of 25 to
// 255 entries that costs half of std::sort on the whole list.
constexpr int32_t kBucketInsertion = 32;
// The radix sort: a few passes over the keys instead of log2(degree) levels
// of comparisons. A digit has about as many values as the keys sorted
// (from 2^7 to 2^11), so that its counts cost no more than a sweep over
// them.
constexpr int32_t kRadixLength = 256;
constexpr int kMinDigitBits = 7;
constexpr int kMaxDigitBits = 11;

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

inline int bitsOf(uint32_t x) { return x ? 32 - __builtin_clz(x) : 0; }

// Least significant digit first. Keys are below 2^bits; returns the buffer
// (keys or spare) that holds them sorted.
uint64_t* radixSort(uint64_t* keys, uint64_t* spare, int32_t n, int bits)
{
    const int digitBits = std::clamp(bitsOf(uint32_t(n)) - 1, kMinDigitBits, kMaxDigitBits);
    const uint32_t digits = 1u << digitBits;
    const uint64_t mask = digits - 1;
    uint32_t counts[1u << kMaxDigitBits];
    for (int shift = 0; shift < std::max(bits, 1); shift += digitBits) {
        std::memset(counts, 0, sizeof(uint32_t) * digits);
        for (int32_t k = 0; k < n; ++k)
            ++counts[(keys[k] >> shift) & mask];
        uint32_t sum = 0;
        for (uint32_t d = 0; d < digits; ++d) {
            const uint32_t here = counts[d];
            counts[d] = sum;
            sum += here;
        }
        for (int32_t k = 0; k < n; ++k)
            spare[counts[(keys[k] >> shift) & mask]++] = keys[k];
        std::swap(keys, spare);
    }
    return keys;
}

// Keys below 2^bits from keys into spare, sorted there: the top digit's
// buckets, each sorted in place (see kBucketInsertion).
void bucketSort(uint64_t* keys, uint64_t* spare, int32_t n, int bits)
{
    const int digitBits = std::clamp(bitsOf(uint32_t(n)) - 2, 1, kMaxDigitBits);
    const int shift = std::max(bits - digitBits, 0);
    const uint32_t digits = 1u << digitBits;
    uint32_t start[(1u << kMaxDigitBits) + 1];
    uint32_t at[1u << kMaxDigitBits];
    std::memset(start, 0, sizeof(uint32_t) * (digits + 1));
    for (int32_t k = 0; k < n; ++k)
        ++start[(keys[k] >> shift) + 1];
    for (uint32_t d = 0; d < digits; ++d) {
        start[d + 1] += start[d];
        at[d] = start[d];
    }
    for (int32_t k = 0; k < n; ++k)
        spare[at[keys[k] >> shift]++] = keys[k];
    for (uint32_t d = 0; d < digits; ++d) {
        uint64_t* const bucket = spare + start[d];
        const int32_t size = int32_t(start[d + 1] - start[d]);
        if (size <= kBucketInsertion)
            insertionSort(bucket, size);
        else
            std::sort(bucket, bucket + size);
    }
}

// Sorts the packed keys of a list (weights from lowest to highest, the
// neighbours' bits all in neighbourBits) and unpacks them into the two
// lists: in place on a short list; a longer one is narrowed into the
// scratch's first half and bucket sorted into its second, or radix sorted
// with its second. keys may be the scratch or the list's own weight slots.
void sortAndUnpack(uint64_t* keys, double* weights, int32_t* neighbours, int32_t degree, uint32_t lowest,
                   uint32_t highest, uint32_t neighbourBits, uint64_t* scratch)
{
    if (degree <= kInsertionLength) {
        insertionSort(keys, degree);
        for (int32_t k = 0; k < degree; ++k) {
            const uint64_t key = keys[k];
            weights[k] = double(uint32_t(key >> 32));
            neighbours[k] = int32_t(uint32_t(key));
        }
        return;
    }
    // The bucket sort takes the keys narrowed to the bits that vary: the
    // weight above its lowest value, then the neighbour in the bits its
    // largest value needs, so that the top digit spreads them. The narrowing
    // keeps the order and is undone below.
    const int shift = bitsOf(neighbourBits);
    const uint64_t neighbourMask = (uint64_t(1) << shift) - 1;
    for (int32_t k = 0; k < degree; ++k)
        scratch[k] = (((keys[k] >> 32) - lowest) << shift) | (keys[k] & neighbourMask);
    const int bits = shift + bitsOf(highest - lowest);
    const uint64_t* sorted = scratch + degree;
    if (degree < kRadixLength)
        bucketSort(scratch, scratch + degree, degree, bits);
    else
        sorted = radixSort(scratch, scratch + degree, degree, bits);
    for (int32_t k = 0; k < degree; ++k) {
        weights[k] = double(uint32_t(sorted[k] >> shift) + lowest);
        neighbours[k] = int32_t(sorted[k] & neighbourMask);
    }
}

}  // namespace

void orderPackedList(double* weights, int32_t* neighbours, int32_t degree, uint64_t* scratch)
{
    uint32_t lowest = UINT32_MAX, highest = 0, neighbourBits = 0;
    uint64_t* const slots = packedSlots(weights);
    for (int32_t k = 0; k < degree; ++k) {
        const uint64_t key = slots[k];
        const uint32_t count = uint32_t(key >> 32);
        lowest = std::min(lowest, count);
        highest = std::max(highest, count);
        neighbourBits |= uint32_t(key);
    }
    sortAndUnpack(slots, weights, neighbours, degree, lowest, highest, neighbourBits, scratch);
}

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
    sortAndUnpack(scratch, weights, neighbours, degree, lowest, highest, neighbourBits, scratch);
}
