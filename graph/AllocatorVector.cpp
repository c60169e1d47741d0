#include "graph/AllocatorVector.h"

#include <cstdio>
#include <cstdlib>

AllocatorVector::AllocatorVector(int shift)
{
    if (shift < 13 || shift > 27) {
        std::fputs("AllocatorVector: increment no supported", stdout);
        std::fflush(stdout);
        std::exit(999);
    }
    shift_ = shift;
    mask_ = (int32_t(1) << shift) - 1;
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
    for (int64_t c = have; c < need; ++c) {
        auto* chunk = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * size_t(length)));
        if (!chunk) {
            // Keep the chunks made so far addressable only up to the old
            // capacity; free the new ones.
            for (int64_t k = have; k < c; ++k)
                std::free(chunks_[k]);
            return false;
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
        const int64_t n = capacity_ / (int64_t(mask_) + 1);
        for (int64_t c = 0; c < n; ++c)
            std::free(chunks_[c]);
        std::free(chunks_);
    }
    chunks_ = nullptr;
    size = 0;
    capacity_ = 0;
}
