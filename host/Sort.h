#pragma once
// The host's sort routines. Each sorts positions from..to-1 in place in
// O(n log n) and allocates nothing.

// Ascending, NaN last.
void sortDouble(double* values, int from, int to);
// Ascending by key, ties by ascending companion; each companion moves with
// its key. In place, no allocation.
void sortIntInt(int* keys, int* companions, int from, int to);
// Ascending (so equal values are adjacent). Needs no scratch; the scratch
// arguments are kept for the callers' convenience.
void sortIntNoAllocation(int* values, int from, int to, int** scratch, int* scratchSize);
// Ascending by key, ties by ascending companion; each companion moves with
// its key. NaN keys sort last. Sorts in place in O(n log n) and needs no
// scratch; the scratch arguments are kept for the callers' convenience.
void sortDoubleIntNoAllocation(double* keys, int* companions, int from, int to, int** scratch,
                               int* scratchSize);
