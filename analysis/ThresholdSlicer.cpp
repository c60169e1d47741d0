// ThresholdSlicer: level choice for the weighted core number.
//
// What it computes: at most K = maxSlices positions into an ascending array
// x of N doubles, strictly ascending in value, the last one N-1.
//
// How. delta = (x[trunc(0.95 N)] - x[trunc(0.05 N)]) * 0.01. A walk over s
// raw slices steps a fractional position f by (N-1)/s; it skips positions
// whose value is not more than delta above the last cut value v, takes a cut
// at trunc(f), sets v from it and steps on, until f comes within 1e-8 of N-1.
// It yields cuts + 1 slices. s starts at min(K, N div (m+1)), doubles while
// it yields fewer than K slices, then the interval between the last two
// tries is halved until it yields at most K slices with the interval at most
// 2 wide. The final walk records each cut moved back to the position just
// before its run of equal values (a walk only stops above x[0] + delta, so
// the run never starts at 0). The closing step makes N-1 the last position.
//
// Why: levels spread by count like quantiles, but never closer than delta in
// value and never inside a run of equal strengths, so every level separates
// nodes that a peeling at the next level would treat alike.
//
// All position arithmetic is in doubles and cut towards zero, as the level
// sets depend on it to the last index.
#include "analysis/ThresholdSlicer.h"

#include "graph/AllocationStop.h"

#include <algorithm>
#include <cstdlib>

ThresholdSlicer::ThresholdSlicer(int32_t N, const double* values, int32_t maxSlices,
                                 int32_t spacing)
    : N_(N), spacing_(spacing), maxSlices_(maxSlices), x_(values)
{
    slice();
}

ThresholdSlicer::~ThresholdSlicer() { std::free(cuts_); }

int32_t ThresholdSlicer::walk(int32_t s, int32_t limit, bool record, int32_t* recorded)
{
    if (s < 1)
        return 1;  // fewer values than one slice needs: nothing to step over
    const double* x = x_;
    const double last = double(N_ - 1);
    const double n = double(N_);
    const double step = last / double(s);
    double f = step;
    double v = x[0] + delta_;
    int32_t cuts = 0;
    while (last > f + 1e-8) {
        while (f < n && x[int64_t(f)] <= v)
            f += step;
        if (f >= n)
            break;
        const int32_t p = int32_t(f);
        ++cuts;
        if (record) {
            int32_t c = p;
            while (c > 0 && x[c] == x[c - 1])
                --c;
            // c - 1 is -1 only for input whose spread is negative (unsorted
            // inside); the closing step rejects it.
            if (*recorded < capacity_)
                cuts_[(*recorded)++] = c - 1;
            else
                ++*recorded;
        } else if (cuts + 1 > limit) {
            return cuts + 1;
        }
        v = x[p] + delta_;
        f += step;
    }
    return cuts + 1;
}

void ThresholdSlicer::slice()
{
    cutCount_ = 0;
    const int32_t N = N_;
    const int32_t K = maxSlices_;
    if (N < 1 || K < 1 || spacing_ < 0)
        return;
    const double* x = x_;
    if (x[0] > x[N - 1])
        return;
    const int32_t Q = N / (spacing_ + 1);
    delta_ = (x[int64_t(0.95 * double(N))] - x[int64_t(0.05 * double(N))]) * 0.01;

    int32_t s = std::min(K, Q);
    int32_t lo = 2;
    int32_t count = walk(s, K, false, nullptr);
    while (s != Q && count < K) {
        lo = s;
        s = int32_t(std::min(2 * int64_t(s), int64_t(Q)));
        count = walk(s, K, false, nullptr);
    }
    if (count > K) {
        int32_t hi = s;
        while (!(hi - lo <= 2 && count <= K)) {
            s = (lo + hi) / 2;
            count = walk(s, K, false, nullptr);
            if (count > K)
                hi = s;
            else
                lo = s;
        }
    }

    // At most count - 1 <= K - 1 cuts plus the closing N-1, and never more
    // positions than values.
    capacity_ = std::min(K, N);
    cuts_ = guardedArray<int32_t>(size_t(capacity_), alloc_title::NodeAnalysis);
    int32_t j = 0;
    walk(s, K, true, &j);
    bool ok = j == count - 1 && j <= capacity_;
    for (int32_t i = 0; ok && i < j; ++i)
        ok = cuts_[i] >= 0;
    if (ok) {
        if (j > 0 && x[cuts_[j - 1]] == x[N - 1])
            cuts_[j - 1] = N - 1;
        else if (j < capacity_)
            cuts_[j++] = N - 1;
        else
            ok = false;
    }
    for (int32_t i = 1; ok && i < j; ++i)
        ok = x[cuts_[i]] != x[cuts_[i - 1]];
    if (!ok) {
        std::free(cuts_);
        cuts_ = nullptr;
        return;
    }
    cutCount_ = j;
}
