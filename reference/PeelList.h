#pragma once
// PeelList: the nodes not yet removed by a peeling by passes, as a singly
// linked list in one array of (node, next) pairs, so that removing the node
// under the scan is a relinking in place and nothing moves or is allocated
// after the list is built.
//
// Layout (2 * capacity + 8 ints): the pair at position 0 is the head (node
// -1, next = position of the first element); an element at an even position
// p holds its node at p and the position of the following pair at p + 1; the
// pair after the last element is the end mark (node -1, next pointing to
// itself), where the next element is appended.
//
// The fast core number routines do not peel by passes; this list is the
// structure of the reference peeling (PeelPasses.h) against which they are
// checked. Cost: every operation O(1); one allocation, through the
// allocation stop as the node analysis allocates.

#include "graph/AllocationStop.h"

#include <cstdint>
#include <cstdlib>

namespace reference {

class PeelList {
public:
    explicit PeelList(int32_t capacity)
        : pairs_(guardedArray<int32_t>(2 * size_t(capacity) + 8, alloc_title::NodeAnalysis)),
          capacity_(capacity)
    {
        pairs_[0] = -1;
        pairs_[1] = 2;
        pairs_[2] = -1;
        pairs_[3] = 2;
        end_ = 2;
        rewind();
    }
    ~PeelList() { std::free(pairs_); }
    PeelList(const PeelList&) = delete;
    PeelList& operator=(const PeelList&) = delete;

    // Writes the node over the end mark and a new end mark behind it. At
    // most capacity appends.
    void append(int32_t node)
    {
        if (count_ >= capacity_)
            return;
        const int32_t p = end_;
        pairs_[p] = node;
        pairs_[p + 1] = p + 2;
        pairs_[p + 2] = -1;
        pairs_[p + 3] = p + 2;
        end_ = p + 2;
        ++count_;
    }

    int32_t size() const { return count_; }
    bool empty() const { return count_ == 0; }

    // Scan: from the first element to the end mark.
    void rewind()
    {
        before_ = 0;
        current_ = pairs_[1];
    }
    bool atEnd() const { return current_ == end_; }
    int32_t node() const { return pairs_[current_]; }
    void advance()
    {
        before_ = current_;
        current_ = pairs_[current_ + 1];
    }
    // Unlinks the element under the scan; the scan goes on with its successor.
    void removeCurrent()
    {
        current_ = pairs_[current_ + 1];
        pairs_[before_ + 1] = current_;
        --count_;
    }

private:
    int32_t* pairs_;
    int32_t capacity_;
    int32_t count_ = 0;
    int32_t end_ = 2;
    int32_t current_ = 2;
    int32_t before_ = 0;
};

}  // namespace reference
