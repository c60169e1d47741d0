#pragma once
// ThresholdSlicer: picks at most maxSlices cut positions in an ascending
// array of doubles, used as the levels of the weighted core number.
//
// The values are cut into slices of roughly equal counts, but a new cut is
// only taken where the values have risen by more than delta, one hundredth
// of the spread between the 5 % and 95 % quantiles, above the previous cut;
// each cut is moved back to the last position before its run of equal
// values; the last cut is always position N-1 (the largest value).
//
// The number of raw slices s is chosen by doubling and then halving the
// interval between the last two tries, so that a walk over the values with
// s equal steps yields at most maxSlices slices. Cost: O(N log N) in the
// worst case (a walk is at most N steps, O(log N) walks). The cut array is
// the only allocation (allocation stop titled "Node Analysis").
//
// Failure (cut count 0): unsorted input (first value above the last), fewer
// than one value or slice asked, and the closing checks (a walk that does not
// reproduce its count, or two cuts of equal value).

#include <cstdint>

class ThresholdSlicer {
public:
    // Slices at once. values must hold N ascending doubles and outlive the
    // construction; they are not changed. spacing m limits the raw slices
    // tried to N div (m + 1).
    ThresholdSlicer(int32_t N, const double* values, int32_t maxSlices, int32_t spacing);
    ~ThresholdSlicer();
    ThresholdSlicer(const ThresholdSlicer&) = delete;
    ThresholdSlicer& operator=(const ThresholdSlicer&) = delete;

    // Number of cut positions, 0 when slicing failed.
    int32_t cutCount() const { return cutCount_; }
    // Ascending positions into the values, strictly ascending values, the
    // last one N-1. Null when there is no cut.
    const int32_t* cuts() const { return cuts_; }

private:
    // Slices counted by the walk over s raw slices; counting stops as soon
    // as the count exceeds limit. With record set, stores each cut's
    // position (moved back over its run) in cuts_ and *recorded.
    int32_t walk(int32_t s, int32_t limit, bool record, int32_t* recorded);
    void slice();

    int32_t cutCount_ = 0;
    int32_t* cuts_ = nullptr;
    int32_t N_ = 0;
    int32_t spacing_ = 1;
    int32_t maxSlices_ = 0;
    int32_t capacity_ = 0;
    double delta_ = 0.0;
    const double* x_ = nullptr;
};
