#pragma once
// R-MAT power-law arc tables for benchmarks (D. Chakrabarti, Y. Zhan,
// C. Faloutsos, "R-MAT: A Recursive Model for Graph Mining", SDM 2004), with
// the Graph500 probabilities a = 0.57, b = 0.19, c = 0.19.
//
// generateRmat(seed, scale, edgeFactor) draws edgeFactor * 2^scale arcs over
// 2^scale vertices, drops self-loops and repeated pairs (in either
// direction), gives every arc an integer weight from 1 to 100, and scatters
// the vertex numbers over identifiers in a range about 4 times the vertex
// count, so the loader's identifier table is not the identity.
//
// ArcArraySource feeds such a table to an input pin as text cells, formatted
// on the fly, so the table itself costs 12 bytes per arc.

#include "host/RowSource.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <numeric>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

struct Arc {
    uint32_t a, b;
    uint32_t weight;
};

inline std::vector<Arc> generateRmat(uint64_t seed, int scale, int edgeFactor)
{
    const uint64_t n = uint64_t(1) << scale;
    const uint64_t m = n * uint64_t(edgeFactor);
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<uint64_t> keys;
    keys.reserve(m);
    for (uint64_t e = 0; e < m; ++e) {
        uint64_t u = 0, v = 0;
        for (int level = 0; level < scale; ++level) {
            const double r = unit(rng);
            const int quadrant = r < 0.57 ? 0 : r < 0.76 ? 1 : r < 0.95 ? 2 : 3;
            u = (u << 1) | uint64_t(quadrant >> 1);
            v = (v << 1) | uint64_t(quadrant & 1);
        }
        if (u == v)
            continue;
        if (u > v)
            std::swap(u, v);
        keys.push_back((u << 32) | v);
    }
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());

    // Scatter: vertex x gets identifier 1 + 4 * perm[x] + (x & 3).
    std::vector<uint32_t> perm(n);
    std::iota(perm.begin(), perm.end(), 0u);
    std::shuffle(perm.begin(), perm.end(), rng);
    std::vector<Arc> arcs(keys.size());
    std::uniform_int_distribution<uint32_t> weight(1, 100);
    for (size_t i = 0; i < keys.size(); ++i) {
        const uint64_t u = keys[i] >> 32, v = keys[i] & 0xffffffffu;
        arcs[i] = {uint32_t(1 + 4 * uint64_t(perm[u]) + (u & 3)),
                   uint32_t(1 + 4 * uint64_t(perm[v]) + (v & 3)), weight(rng)};
    }
    std::shuffle(arcs.begin(), arcs.end(), rng);  // input order is not sorted
    return arcs;
}

// Writes the table as CSV with the header A,B,Weight.
inline bool writeCsv(const std::vector<Arc>& arcs, const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    std::string buffer;
    buffer.reserve(1 << 22);
    buffer += "A,B,Weight\n";
    char tmp[16];
    for (const Arc& arc : arcs) {
        for (uint32_t v : {arc.a, arc.b, arc.weight}) {
            auto r = std::to_chars(tmp, tmp + sizeof tmp, v);
            buffer.append(tmp, r.ptr);
            buffer += ',';
        }
        buffer.back() = '\n';
        if (buffer.size() > (1u << 22) - 64) {
            std::fwrite(buffer.data(), 1, buffer.size(), f);
            buffer.clear();
        }
    }
    std::fwrite(buffer.data(), 1, buffer.size(), f);
    return std::fclose(f) == 0;
}

class ArcArraySource : public RowSource {
public:
    explicit ArcArraySource(const std::vector<Arc>& arcs) : arcs_(arcs)
    {
        row_.setNumberOfColumns(3);
        row_.setColName(0, "A");
        row_.setColName(1, "B");
        row_.setColName(2, "Weight");
    }
    OneRow* nextRow() override
    {
        if (next_ >= arcs_.size())
            return nullptr;
        const Arc& arc = arcs_[next_++];
        const uint32_t values[3] = {arc.a, arc.b, arc.weight};
        for (int k = 0; k < 3; ++k) {
            auto r = std::to_chars(text_[k], text_[k] + sizeof text_[k], values[k]);
            views_[k] = std::string_view(text_[k], size_t(r.ptr - text_[k]));
        }
        row_.setTextCells(views_);
        return &row_;
    }
    double progress() const override { return arcs_.empty() ? 1.0 : double(next_) / double(arcs_.size()); }
    void rewind() { next_ = 0; }

private:
    const std::vector<Arc>& arcs_;
    size_t next_ = 0;
    OneRow row_;
    char text_[3][16];
    std::string_view views_[3];
};

}  // namespace bench
