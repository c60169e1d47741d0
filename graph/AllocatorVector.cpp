#include "graph/AllocatorVector.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <sys/mman.h>

namespace {

constexpr int kSlabShift = 21;  // slabs of 2 MiB, the size of a huge page

// A slab of fresh pages aligned to 2 MiB and advised into transparent huge
// pages; null when it cannot be had. Mapped, not taken from the heap: memory
// that the heap hands back again already has small pages.
int32_t* newSlab(size_t bytes)
{
    const size_t align = size_t(1) << kSlabShift;
    if (bytes > SIZE_MAX - align)
        return nullptr;
    void* p = ::mmap(nullptr, bytes + align, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return nullptr;
    const uintptr_t start = uintptr_t(p);
    const uintptr_t aligned = (start + align - 1) & ~uintptr_t(align - 1);
    if (aligned > start)
        ::munmap(p, aligned - start);
    if (aligned + bytes < start + bytes + align)
        ::munmap(reinterpret_cast<void*>(aligned + bytes), start + align - aligned);
#ifdef MADV_HUGEPAGE
    ::madvise(reinterpret_cast<void*>(aligned), bytes, MADV_HUGEPAGE);  // advice only
#endif
    return reinterpret_cast<int32_t*>(aligned);
}

void freeSlab(int32_t* slab, size_t bytes) { ::munmap(slab, bytes); }

}  // namespace

AllocatorVector::AllocatorVector(int shift)
{
    if (shift < 13 || shift > 27) {
        std::fputs("AllocatorVector: increment no supported", stdout);
        std::fflush(stdout);
        std::exit(999);
    }
    shift_ = shift;
    mask_ = (int32_t(1) << shift) - 1;
    slabChunks_ = shift + 2 < kSlabShift ? int32_t(1) << (kSlabShift - shift - 2) : 1;
}

AllocatorVector::~AllocatorVector() { release(); }

bool AllocatorVector::ensureIndex(int64_t i, int32_t fill)
{
    if (i < capacity_)
        return true;
    const int64_t length = int64_t(mask_) + 1;
    const int64_t have = capacity_ / length;
    const int64_t need = i / length + 1;
    auto** table = static_cast<int32_t**>(std::realloc(chunks_, sizeof(int32_t*) * size_t(need)));
    if (!table)
        return false;
    chunks_ = table;
    const size_t slabBytes = sizeof(int32_t) * size_t(length) * size_t(slabChunks_);
    for (int64_t c = have; c < need; ++c) {
        // The first chunk of a slab allocates it; the others lie in it.
        const int64_t first = c - c % slabChunks_;
        int32_t* chunk = nullptr;
        if (c == first) {
            chunk = newSlab(slabBytes);
            if (!chunk) {
                // Back to the old capacity: free the slabs made here.
                for (int64_t k = have; k < c; ++k)
                    if (k % slabChunks_ == 0)
                        freeSlab(chunks_[k], slabBytes);
                return false;
            }
        } else {
            chunk = chunks_[first] + (c - first) * length;
        }
        const int64_t base = c * length;
        switch (fill) {
        case FillIdentity:
            for (int64_t j = 0; j < length; ++j)
                chunk[j] = int32_t(base + j);
            break;
        case FillZero:
            for (int64_t j = 0; j < length; ++j)
                chunk[j] = 0;
            break;
        case FillOne:
            for (int64_t j = 0; j < length; ++j)
                chunk[j] = 1;
            break;
        case FillMinusOne:
            for (int64_t j = 0; j < length; ++j)
                chunk[j] = -1;
            break;
        default:
            break;
        }
        chunks_[c] = chunk;
    }
    capacity_ = need * length;
    return true;
}

void AllocatorVector::release()
{
    if (chunks_) {
        const int64_t length = int64_t(mask_) + 1;
        const size_t slabBytes = sizeof(int32_t) * size_t(length) * size_t(slabChunks_);
        for (int64_t c = 0; c < capacity_ / length; c += slabChunks_)
            freeSlab(chunks_[c], slabBytes);
        std::free(chunks_);
    }
    chunks_ = nullptr;
    size = 0;
    capacity_ = 0;
}
