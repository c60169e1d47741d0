#pragma once
// The allocation stop: the plug-in's one reaction to an exhausted guarded
// allocation. A null pointer tells the user ("Memory Allocation Error: reduce
// network size\nAborting...") under the given title and ends the process with
// exit code 99. With a GUI application object the text comes in a critical
// message box; in a command-line process, where a modal box would hang or
// crash, it is one line on stderr. A non-null pointer passes untouched.
//
// Titles: "Leadership", "Node Analysis", "Significance Level" for the
// operators' own allocations, "SNA" for the graph's.

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace alloc_title {
inline constexpr const char* Leadership = "Leadership";
inline constexpr const char* NodeAnalysis = "Node Analysis";
inline constexpr const char* SignificanceLevel = "Significance Level";
inline constexpr const char* Graph = "SNA";
}

void allocationStop(const void* pointer, const char* title);

// The allocation stop's text as one line on stderr, for a process without a
// window: "<title>: Memory Allocation Error: reduce network size.
// Aborting...". The command-line host prints the same line, titled "SNA",
// when an allocation of its own fails.
inline void printAllocationStopLine(const char* title)
{
    std::fprintf(stderr, "%s: Memory Allocation Error: reduce network size. Aborting...\n", title);
    std::fflush(stderr);
}

// malloc through the allocation stop. A request for 0 bytes asks for 1, so a
// valid pointer always comes back.
void* guardedMalloc(size_t bytes, const char* title);

// guardedMalloc for a large block that is read and written at random (the
// graph's): from 8 MiB on it is aligned to 2 MiB and advised into
// transparent huge pages, so that one TLB entry covers 2 MiB instead of
// 4 KiB; where the system gives no huge pages it is an ordinary block.
// Released with std::free.
void* guardedLargeMalloc(size_t bytes, const char* title);

// count elements of T through the allocation stop; a count whose byte size
// does not fit size_t is a failed allocation, not a wrapped-around small one.
template <typename T>
T* guardedArray(size_t count, const char* title)
{
    if (count > SIZE_MAX / sizeof(T))
        allocationStop(nullptr, title);
    return static_cast<T*>(guardedMalloc(count * sizeof(T), title));
}
