#pragma once
// The host's sort routines. Each sorts positions from..to-1 in place.

// Ascending.
void sortDouble(double* values, int from, int to);
// Ascending by key; each companion moves with its key. Equal keys keep no
// particular order among themselves.
void sortIntInt(int* keys, int* companions, int from, int to);
// Ascending (so equal values are adjacent). Needs no scratch; the scratch
// arguments are kept for the callers' convenience.
void sortIntNoAllocation(int* values, int from, int to, int** scratch, int* scratchSize);
// Ascending by key, ties by ascending companion; each companion moves with
// its key. Uses the caller's scratch of *scratchSize ints, growing it (with
// realloc) when it is shorter than the range. NaN keys sort last.
void sortDoubleIntNoAllocation(double* keys, int* companions, int from, int to, int** scratch,
                               int* scratchSize);
