#pragma once
// The host's sort routines. Each sorts positions from..to-1 in place in
// O(n log n) and allocates nothing.
//
// The signatures are the host library's, which the plug-in is written
// against: there the two NoAllocation sorts work in a scratch of scratchSize
// ints that the caller owns, so the caller allocates it (through its
// allocation stop) and passes it in. These routines sort in place and never
// touch it; the parameters stay so that the plug-in's calls, and the scratch
// it allocates for them, are those the host needs.

// Ascending, NaN last.
void sortDouble(double* values, int from, int to);
// Ascending by key, ties by ascending companion; each companion moves with
// its key. In place, no allocation.
void sortIntInt(int* keys, int* companions, int from, int to);
// Ascending (so equal values are adjacent). The scratch is not used.
void sortIntNoAllocation(int* values, int from, int to, int** scratch, int* scratchSize);
// Ascending by key, ties by ascending companion; each companion moves with
// its key. NaN keys sort last. The scratch is not used.
void sortDoubleIntNoAllocation(double* keys, int* companions, int from, int to, int** scratch,
                               int* scratchSize);
