#include "host/Sort.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numeric>
#include <utility>
#include <vector>

void sortDouble(double* values, int from, int to)
{
    if (to - from > 1)
        std::sort(values + from, values + to);
}

void sortIntInt(int* keys, int* companions, int from, int to)
{
    const int n = to - from;
    if (n < 2)
        return;
    std::vector<std::pair<int, int>> pairs(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        pairs[size_t(i)] = {keys[from + i], companions[from + i]};
    std::sort(pairs.begin(), pairs.end(),
              [](const auto& x, const auto& y) { return x.first < y.first; });
    for (int i = 0; i < n; ++i) {
        keys[from + i] = pairs[size_t(i)].first;
        companions[from + i] = pairs[size_t(i)].second;
    }
}

void sortIntNoAllocation(int* values, int from, int to, int**, int*)
{
    if (to - from > 1)
        std::sort(values + from, values + to);
}

namespace {

// Strict weak order on (key, companion): ascending key, NaN after every
// number, ties by ascending companion.
inline bool keyCompanionLess(double ka, int ca, double kb, int cb)
{
    const bool na = std::isnan(ka), nb = std::isnan(kb);
    if (na != nb)
        return nb;
    if (!na && ka != kb)
        return ka < kb;
    return ca < cb;
}

}  // namespace

void sortDoubleIntNoAllocation(double* keys, int* companions, int from, int to, int** scratch,
                               int* scratchSize)
{
    const int n = to - from;
    if (n < 2)
        return;
    double* k = keys + from;
    int* c = companions + from;
    if (n <= 16) {  // insertion sort: no scratch needed
        for (int i = 1; i < n; ++i) {
            const double kv = k[i];
            const int cv = c[i];
            int j = i;
            for (; j > 0 && keyCompanionLess(kv, cv, k[j - 1], c[j - 1]); --j) {
                k[j] = k[j - 1];
                c[j] = c[j - 1];
            }
            k[j] = kv;
            c[j] = cv;
        }
        return;
    }
    if (*scratchSize < n || !*scratch) {
        int* grown = static_cast<int*>(std::realloc(*scratch, sizeof(int) * size_t(n)));
        if (!grown)
            std::abort();
        *scratch = grown;
        *scratchSize = n;
    }
    // Sort a permutation, then apply it in place cycle by cycle; a visited
    // position is marked by storing its permutation entry as -1 - entry.
    int* perm = *scratch;
    std::iota(perm, perm + n, 0);
    std::sort(perm, perm + n,
              [k, c](int a, int b) { return keyCompanionLess(k[a], c[a], k[b], c[b]); });
    for (int start = 0; start < n; ++start) {
        if (perm[start] < 0)
            continue;
        const double k0 = k[start];
        const int c0 = c[start];
        int dst = start;
        for (;;) {
            const int src = perm[dst];
            perm[dst] = -1 - src;
            if (src == start) {
                k[dst] = k0;
                c[dst] = c0;
                break;
            }
            k[dst] = k[src];
            c[dst] = c[src];
            dst = src;
        }
    }
}
