#pragma once
// The loader's last step: one node's two lists ordered together by ascending
// weight, ties by ascending neighbour number, the order the host's pair sort
// (sortDoubleIntNoAllocation) gives them.
//
// Requires what the loader's lists hold: weights above 0 and not NaN
// (infinity allowed), neighbour numbers of 0 or more, and a scratch of at
// least 2 x degree entries.
//
// How: when every weight of the list is a whole number below 2^32 (counts,
// the usual weights of a social graph), each (weight, neighbour) pair is
// packed into one 64-bit key, weight in the high half, and the keys are
// sorted as plain integers: an insertion sort on short lists (most lists of
// a large graph, up to 24 entries); over the keys narrowed to the bits that
// vary (the weight above the list's lowest, the neighbour's significant
// bits), a bucket sort by the top digit up to 255 entries (buckets of about
// four keys, each sorted by insertion), and from 256 on a radix sort
// (digits of 7 to 11 bits, about as many values as entries), which puts
// the hub lists that hold most entries in a few linear passes instead of
// log2(degree) levels of comparisons. Unpacking gives back the very same
// doubles, since such a weight converts to an integer and back exactly.
// Any other list goes to the host's pair sort. Packing turns each
// comparison into one integer compare and each move into one 8-byte move,
// where the pair sort compares doubles with a tie branch and moves two
// arrays; the result is the same lists, bit for bit.
//
// Cost: O(degree) to test and pack, then O(degree log degree), O(degree x
// passes) for a long list; the keys (and the radix sort's second buffer)
// live in the scratch.

#include <cstdint>

void orderListByWeight(double* weights, int32_t* neighbours, int32_t degree, uint64_t* scratch);

// The packed key of a weight that is a whole number in [1, 2^32) and a
// neighbour: what orderListByWeight sorts.
inline uint64_t packedWeightKey(double weight, int32_t neighbour)
{
    return uint64_t(uint32_t(weight)) << 32 | uint32_t(neighbour);
}
// True for a weight that packs: a whole number in [1, 2^32).
inline bool packableWeight(double weight)
{
    return weight >= 1.0 && weight < 4294967296.0 && double(uint32_t(weight)) == weight;
}

// The weight array seen as 8-byte keys: a list's entries may wait there
// packed (packedWeightKey) until orderPackedList unpacks them. Each slot is
// written and read as a key until it is unpacked, then as a weight.
inline uint64_t* packedSlots(double* weights) { return static_cast<uint64_t*>(static_cast<void*>(weights)); }

// The same order for a list whose entries wait packed in its weight slots
// (packedSlots): the keys are sorted and unpacked into the weight and
// neighbour lists, the result orderListByWeight gives for the unpacked
// lists, without packing them. A scratch of 2 x degree entries.
void orderPackedList(double* weights, int32_t* neighbours, int32_t degree, uint64_t* scratch);
