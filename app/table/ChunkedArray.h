#pragma once
// ChunkedArray: a growing array of plain values in fixed chunks of 2^16
// entries, for the tables that sna builds while it reads a large input.
//
// Growing never moves what is stored: a full chunk stays where it is and a
// new one is added, so the array never holds two copies of itself (as a
// doubling vector does while it moves) and its memory is its size rounded up
// to one chunk. Access by index is one shift and one mask. The chunks are
// pages of their own (PageArray): a freed chunk goes back to the system.

#include "app/table/SystemPages.h"

#include <cstddef>
#include <cstdint>
#include <vector>

template <class T>
class ChunkedArray {
public:
    static constexpr unsigned kShift = 16;
    static constexpr size_t kChunk = size_t(1) << kShift;

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    T& operator[](size_t i) { return chunks_[i >> kShift][i & (kChunk - 1)]; }
    const T& operator[](size_t i) const { return chunks_[i >> kShift][i & (kChunk - 1)]; }

    void push_back(const T& value)
    {
        if ((size_ & (kChunk - 1)) == 0 && (size_ >> kShift) == chunks_.size())
            chunks_.emplace_back(kChunk);
        (*this)[size_++] = value;
    }

    // Keeps the first n entries (n <= size) and frees the chunks after them.
    void truncate(size_t n)
    {
        size_ = n;
        chunks_.resize((n + kChunk - 1) >> kShift);
        chunks_.shrink_to_fit();
    }

    // Frees the chunks wholly below index n, for a caller that reads the
    // array once in order; entries below n are not to be used again.
    void releaseBelow(size_t n)
    {
        for (size_t c = 0; c < (n >> kShift) && c < chunks_.size(); ++c)
            chunks_[c].reset();
    }

    // Frees every chunk.
    void clear()
    {
        chunks_.clear();
        chunks_.shrink_to_fit();
        size_ = 0;
    }

    // Bytes held by the chunks.
    size_t memoryBytes() const { return chunks_.size() * kChunk * sizeof(T); }

private:
    std::vector<PageArray<T>> chunks_;
    size_t size_ = 0;
};
