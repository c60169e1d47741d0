// warm_memory: touches MB megabytes once (in huge pages where the system
// gives them), then frees them, and prints how fast the first touch was.
//
//   warm_memory MB
//
// A virtual machine that gives the memory its guest frees back to its host
// (free page reporting) backs every page again when a process first writes
// it: measured here, 0.28 GB/s for fresh memory against 11 GB/s for memory
// the guest had just freed. A run after warm_memory finds its memory backed,
// as on a machine without such reporting, so that two builds timed one after
// the other pay the same for their memory; the backing lasts about two
// seconds after the free. The first-touch speed it prints tells whether the
// machine does this at all.
#include <sys/mman.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    char* end = nullptr;
    const double megabytes = argc == 2 ? std::strtod(argv[1], &end) : 0;
    if (argc != 2 || *end != '\0' || !(megabytes > 0) || megabytes > 1e7) {
        std::fprintf(stderr, "usage: warm_memory MB (megabytes to touch, above 0)\n");
        return 2;
    }
    const size_t bytes = size_t(megabytes * 1e6);
    void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) {
        std::perror("warm_memory: mmap");
        return 1;
    }
    madvise(block, bytes, MADV_HUGEPAGE);
    const auto start = std::chrono::steady_clock::now();
    std::memset(block, 1, bytes);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    munmap(block, bytes);
    std::printf("warm_memory: %.0f MB touched in %.3f s (%.2f GB/s)\n", megabytes, seconds,
                megabytes / 1e3 / seconds);
    return 0;
}
