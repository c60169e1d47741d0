#include "app/table/GzipMember.h"

#include <libdeflate.h>

#include <new>

GzipMember::GzipMember() : compressor_(libdeflate_alloc_compressor(kLevel))
{
    if (!compressor_)
        throw std::bad_alloc();
}

GzipMember::~GzipMember() { libdeflate_free_compressor(compressor_); }

size_t GzipMember::bound(size_t size) const { return libdeflate_gzip_compress_bound(compressor_, size); }

size_t GzipMember::compress(const char* text, size_t size, std::vector<char>& out)
{
    const size_t room = bound(size);
    if (out.size() < room)
        out.resize(room);
    // Within the bound libdeflate always succeeds.
    return libdeflate_gzip_compress(compressor_, text, size, out.data(), out.size());
}
