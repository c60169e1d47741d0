#pragma once
// AllocatorVector: a growable vector of 32-bit integers kept in equal chunks
// of 2^shift elements. Growing never moves stored elements and never needs
// one large contiguous block: only the chunk table is reallocated. Element i
// lives in chunk i >> shift at position i & mask.
//
// Cost: ensureIndex allocates and fills the missing chunks, O(new elements);
// access is two loads. The chunks are carved from slabs of 2 MiB (or one
// chunk, when a chunk is larger), aligned and advised into transparent huge
// pages: a counter indexed at random by identifier then costs one TLB entry
// per 2 MiB instead of per 4 KiB, and its accesses stop waiting on page
// walks. A slab is allocated whole when its first chunk is needed, so the
// memory held is the chunks in use rounded up to a slab.
//
// Shifts from 13 to 27 are supported; any other shift prints
// "AllocatorVector: increment no supported" on stdout and ends the process
// with exit code 999.
//
// The capacity is held in 64 bits: the loader asks for index max + 1, which
// for the largest identifier 2^31 - 1 does not fit 32 bits.

#include <cstdint>

enum FillMode : int32_t {
    FillNone = 0,
    FillIdentity = 1,  // element j of a chunk starting at base holds base + j
    FillZero = 2,
    FillOne = 3,
    FillMinusOne = 4,
};

class AllocatorVector {
public:
    explicit AllocatorVector(int shift);
    ~AllocatorVector();
    AllocatorVector(const AllocatorVector&) = delete;
    AllocatorVector& operator=(const AllocatorVector&) = delete;

    // True when element i is addressable, allocating the chunks up to it and
    // filling them by the mode. False, with capacity unchanged, when the
    // table or a chunk cannot be allocated.
    bool ensureIndex(int64_t i, int32_t fill);

    int32_t& operator[](int64_t i) { return chunks_[i >> shift_][i & mask_]; }
    int32_t operator[](int64_t i) const { return chunks_[i >> shift_][i & mask_]; }

    // Frees every chunk and the table; harmless twice.
    void release();

    int32_t size = 0;  // elements in use, set by the user of the vector
    int64_t capacity() const { return capacity_; }
    int32_t chunkLength() const { return mask_ + 1; }
    int32_t shift() const { return shift_; }

private:
    int32_t** chunks_ = nullptr;
    int64_t capacity_ = 0;  // 64 bits: identifiers reach 2^31 - 1, so index 2^31 is asked
    int32_t mask_ = 0;
    int32_t shift_ = 0;
    int32_t slabChunks_ = 1;  // chunks per slab; chunk c lies in the slab of chunk c - c % slabChunks_
};
