#pragma once
// GzipMember: compresses one piece of text into one complete gzip member
// (header, deflate data, CRC-32 and length) with libdeflate.
//
// A gzip file may be a series of members; gzip, zcat, zlib's readers,
// Python's gzip module and this project's CsvReader read the series as the
// concatenation of the members' texts. So a table can be compressed in
// independent pieces, one per thread, and the members written in order:
// the file decompresses to exactly the text written without compression.
// libdeflate compresses a whole buffer at once, which is what the table
// writer holds; on table text its level 1 is faster than zlib's level 1 and
// nearly as small as zlib's level 6 (bench_gzip_output, one thread: 148 MB/s
// and 36.7% of the text, against 92 MB/s and 42.2% for zlib level 1, 23 MB/s
// and 34.8% for level 6).
//
// One compressor per thread: a GzipMember is not shared between threads.

#include <cstddef>
#include <vector>

struct libdeflate_compressor;

class GzipMember {
public:
    static constexpr int kLevel = 1;

    GzipMember();
    ~GzipMember();
    GzipMember(const GzipMember&) = delete;
    GzipMember& operator=(const GzipMember&) = delete;

    // The largest member that size bytes of text can make.
    size_t bound(size_t size) const;
    // Compresses size bytes of text into out (grown when needed) as one
    // member; returns the member's size. Cost: O(size); no allocation once
    // out is large enough. Allocation failure throws std::bad_alloc.
    size_t compress(const char* text, size_t size, std::vector<char>& out);

private:
    libdeflate_compressor* compressor_;
};
