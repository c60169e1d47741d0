#include "host/Sort.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

namespace {

// The bits of a double as an unsigned key in the order of the numbers (for
// all but NaN; -0.0 before +0.0).
inline uint64_t orderKey(double x)
{
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits >> 63 ? ~bits : bits | (uint64_t(1) << 63);
}

// Ranges this short go to std::sort.
constexpr size_t RadixCutoff = 64;

// Sorts v[0..n) by the bytes of orderKey: the values are dealt into 256
// runs by the highest byte in which their keys differ, in place (each value
// swapped straight into the run it belongs to), then each run is sorted the
// same way. For values that are neither NaN nor zero, whose order is the
// order of their keys.
void radixSortDoubles(double* v, size_t n)
{
    if (n <= RadixCutoff) {
        std::sort(v, v + n);
        return;
    }
    const uint64_t first = orderKey(v[0]);
    uint64_t differ = 0;
    for (size_t i = 1; i < n; ++i)
        differ |= orderKey(v[i]) ^ first;
    if (differ == 0)
        return;  // all equal
    const int shift = (63 - __builtin_clzll(differ)) / 8 * 8;
    size_t count[256] = {};
    for (size_t i = 0; i < n; ++i)
        ++count[orderKey(v[i]) >> shift & 255];
    size_t next[256], end[256];
    size_t at = 0;
    for (int b = 0; b < 256; ++b) {
        next[b] = at;
        at += count[b];
        end[b] = at;
    }
    for (int b = 0; b < 256; ++b)
        while (next[b] < end[b]) {
            double x = v[next[b]];
            int d = int(orderKey(x) >> shift & 255);
            while (d != b) {
                std::swap(x, v[next[d]++]);
                d = int(orderKey(x) >> shift & 255);
            }
            v[next[b]++] = x;
        }
    if (shift == 0)
        return;
    size_t start = 0;
    for (int b = 0; b < 256; ++b) {
        if (count[b] > 1)
            radixSortDoubles(v + start, count[b]);
        start += count[b];
    }
}

}  // namespace

void sortDouble(double* values, int from, int to)
{
    if (to - from <= 1)
        return;
    // Without NaNs and zeros, equal values have equal bits, so every
    // correct sort leaves the same array: the radix sort does it in a few
    // passes over the values. Otherwise the comparison sort below decides
    // where NaNs and signed zeros go.
    bool plain = true;
    for (int i = from; i < to; ++i)
        plain &= !std::isnan(values[i]) && values[i] != 0.0;
    if (plain && size_t(to - from) > RadixCutoff) {
        radixSortDoubles(values + from, size_t(to - from));
        return;
    }
    // NaN after every number: a plain < is no strict weak order with NaNs,
    // and std::sort may then run past the range.
    std::sort(values + from, values + to,
              [](double a, double b) { return a < b || (std::isnan(b) && !std::isnan(a)); });
}

// The scratch arguments are the host's interface (see Sort.h); sorting in
// place needs none.
void sortIntNoAllocation(int* values, int from, int to, int**, int*)
{
    if (to - from > 1)
        std::sort(values + from, values + to);
}

namespace {

// The pair sorts below order (key, companion) pairs: ascending key, ties by
// ascending companion; for double keys NaN comes after every number.
inline bool keyCompanionLess(double ka, int ca, double kb, int cb)
{
    if (ka < kb)
        return true;
    if (kb < ka)
        return false;
    if (ka == kb)
        return ca < cb;
    const bool na = std::isnan(ka), nb = std::isnan(kb);  // at least one is NaN
    return na != nb ? nb : ca < cb;
}

inline bool keyCompanionLess(int ka, int ca, int kb, int cb)
{
    return ka < kb || (ka == kb && ca < cb);
}

// The two arrays are sorted together in place: an introsort (quicksort
// with a median-of-three pivot and one of the two partitions below,
// heapsort past a depth of 2 log2 n, insertion sort below 17 elements) that
// moves each key and its companion as one. Sorting the pairs where they are, rather than a
// permutation of them, keeps every comparison on neighbouring memory and
// needs no scratch.

template <typename K>
inline void swapPair(K* k, int* c, int i, int j)
{
    std::swap(k[i], k[j]);
    std::swap(c[i], c[j]);
}

template <typename K>
inline bool lessAt(const K* k, const int* c, int i, int j)
{
    return keyCompanionLess(k[i], c[i], k[j], c[j]);
}

template <typename K>
void insertionSortPairs(K* k, int* c, int n)
{
    for (int i = 1; i < n; ++i) {
        const K kv = k[i];
        const int cv = c[i];
        int j = i;
        for (; j > 0 && keyCompanionLess(kv, cv, k[j - 1], c[j - 1]); --j) {
            k[j] = k[j - 1];
            c[j] = c[j - 1];
        }
        k[j] = kv;
        c[j] = cv;
    }
}

template <typename K>
void siftDownPairs(K* k, int* c, int root, int n)
{
    for (;;) {
        int child = 2 * root + 1;
        if (child >= n)
            return;
        if (child + 1 < n && lessAt(k, c, child, child + 1))
            ++child;
        if (!lessAt(k, c, root, child))
            return;
        swapPair(k, c, root, child);
        root = child;
    }
}

template <typename K>
void heapSortPairs(K* k, int* c, int n)
{
    for (int i = n / 2 - 1; i >= 0; --i)
        siftDownPairs(k, c, i, n);
    for (int end = n - 1; end > 0; --end) {
        swapPair(k, c, 0, end);
        siftDownPairs(k, c, 0, end);
    }
}

// The parts a partition leaves: [0, leftEnd) and [rightBegin, n).
struct Split {
    int leftEnd, rightBegin;
};

// Puts the median of the first, middle and last pairs in the middle.
template <typename K>
inline int medianOfThree(K* k, int* c, int n)
{
    const int hi = n - 1, mid = hi / 2;
    if (lessAt(k, c, mid, 0))
        swapPair(k, c, mid, 0);
    if (lessAt(k, c, hi, mid)) {
        swapPair(k, c, hi, mid);
        if (lessAt(k, c, mid, 0))
            swapPair(k, c, mid, 0);
    }
    return mid;
}

// Hoare's partition around the median of three, for any keys (NaN too):
// [0, j] and [j + 1, n).
template <typename K>
Split hoarePartition(K* k, int* c, int n)
{
    const int mid = medianOfThree(k, c, n);
    const K pk = k[mid];
    const int pc = c[mid];
    int i = -1, j = n;
    for (;;) {
        do
            ++i;
        while (keyCompanionLess(k[i], c[i], pk, pc));
        do
            --j;
        while (keyCompanionLess(pk, pc, k[j], c[j]));
        if (i >= j)
            break;
        swapPair(k, c, i, j);
    }
    return {j + 1, j + 1};
}

// Keys without NaN are totally ordered by <, so a pair comparison needs no
// branch, and the partition can move every element without one: the
// branchless Lomuto scheme (each element is swapped with the first one not
// below the pivot, and that boundary advances by the comparison's result),
// which leaves nothing for the branch predictor to miss on the random
// orders a quicksort sees. The median of three is kept at position 0 and
// put between the parts at the end: [0, p) below it, [p + 1, n) not below.
template <typename K>
inline bool pairLessOrdered(K ka, int ca, K kb, int cb)
{
    return (ka < kb) | ((ka == kb) & (ca < cb));
}

template <typename K>
Split branchlessPartition(K* k, int* c, int n)
{
    swapPair(k, c, 0, medianOfThree(k, c, n));
    const K pk = k[0];
    const int pc = c[0];
    int first = 1;
    for (int i = 1; i < n; ++i) {
        const K ki = k[i];
        const int ci = c[i];
        const bool below = pairLessOrdered(ki, ci, pk, pc);
        k[i] = k[first];
        c[i] = c[first];
        k[first] = ki;
        c[first] = ci;
        first += below;
    }
    const int p = first - 1;
    swapPair(k, c, 0, p);
    return {p, p + 1};
}

// The introsort over either partition: recurse on the smaller part, loop on
// the other.
template <typename K, Split (*partition)(K*, int*, int)>
void introSortPairs(K* k, int* c, int n, int depth)
{
    while (n > 16) {
        if (depth-- == 0) {
            heapSortPairs(k, c, n);
            return;
        }
        const Split split = partition(k, c, n);
        const int right = n - split.rightBegin;
        if (split.leftEnd < right) {
            introSortPairs<K, partition>(k, c, split.leftEnd, depth);
            k += split.rightBegin;
            c += split.rightBegin;
            n = right;
        } else {
            introSortPairs<K, partition>(k + split.rightBegin, c + split.rightBegin, right, depth);
            n = split.leftEnd;
        }
    }
    insertionSortPairs(k, c, n);
}

inline bool holdsNan(const int*, int) { return false; }

inline bool holdsNan(const double* k, int n)
{
    bool nan = false;
    for (int i = 0; i < n; ++i)
        nan |= k[i] != k[i];
    return nan;
}

template <typename K>
void sortPairs(K* keys, int* companions, int n)
{
    if (n < 2)
        return;
    int depth = 0;
    for (int m = n; m > 1; m >>= 1)
        depth += 2;
    if (holdsNan(keys, n))
        introSortPairs<K, hoarePartition<K>>(keys, companions, n, depth);
    else
        introSortPairs<K, branchlessPartition<K>>(keys, companions, n, depth);
}

}  // namespace

void sortIntInt(int* keys, int* companions, int from, int to)
{
    sortPairs(keys + from, companions + from, to - from);
}

// The scratch arguments are ignored, as in sortIntNoAllocation.
void sortDoubleIntNoAllocation(double* keys, int* companions, int from, int to, int**, int*)
{
    sortPairs(keys + from, companions + from, to - from);
}
