#pragma once
// SystemPages: memory for the large tables that sna builds while it reads
// an input (the chunks of ChunkedArray, the slots of HashIndex), mapped
// straight from the system and given back to it when freed.
//
// Why: the C library's allocator keeps a freed block below its mmap
// threshold in its heaps, and that threshold rises with every large block
// freed (up to 32 MiB), so the chunks and slots of a table read earlier
// stay with the process after they are freed, where the operator's large
// arrays, each mapped on its own, never reuse them: the run's peak counts
// them twice. Mapped pages leave at once, and come zeroed.
//
// PageArray<T>: a fixed number of plain values (zero bytes at the start)
// in pages of their own; moved, never copied. Cost: one mmap per array and
// one munmap when it is freed; the pages are faulted in as they are first
// written.

#include <cstddef>
#include <type_traits>
#include <utility>

namespace system_pages {
// `bytes` (above 0) of zeroed memory; throws std::bad_alloc when the system
// has none.
void* map(size_t bytes);
void unmap(void* p, size_t bytes);
}  // namespace system_pages

template <class T>
class PageArray {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_default_constructible_v<T>,
                  "PageArray holds plain values");

public:
    PageArray() = default;
    // `count` values, every byte zero.
    explicit PageArray(size_t count)
        : data_(count ? static_cast<T*>(system_pages::map(count * sizeof(T))) : nullptr), size_(count)
    {
    }
    ~PageArray() { reset(); }
    PageArray(PageArray&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0))
    {
    }
    PageArray& operator=(PageArray&& other) noexcept
    {
        if (this != &other) {
            reset();
            data_ = std::exchange(other.data_, nullptr);
            size_ = std::exchange(other.size_, 0);
        }
        return *this;
    }
    PageArray(const PageArray&) = delete;
    PageArray& operator=(const PageArray&) = delete;

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T* data() { return data_; }
    const T* data() const { return data_; }
    T& operator[](size_t i) { return data_[i]; }
    const T& operator[](size_t i) const { return data_[i]; }

    // Gives the pages back.
    void reset()
    {
        if (data_)
            system_pages::unmap(data_, size_ * sizeof(T));
        data_ = nullptr;
        size_ = 0;
    }

private:
    T* data_ = nullptr;
    size_t size_ = 0;
};
