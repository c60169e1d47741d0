#include "app/table/SystemPages.h"

#include <sys/mman.h>

#include <cstdlib>
#include <new>

// Under the address sanitizer the memory comes from its allocator, which
// checks every access to it.
#if defined(__SANITIZE_ADDRESS__)
void* system_pages::map(size_t bytes)
{
    void* p = std::calloc(1, bytes);
    if (!p)
        throw std::bad_alloc();
    return p;
}

void system_pages::unmap(void* p, size_t) { std::free(p); }
#else
void* system_pages::map(size_t bytes)
{
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    return p;
}

void system_pages::unmap(void* p, size_t bytes) { ::munmap(p, bytes); }
#endif
