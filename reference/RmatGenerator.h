#pragma once
// R-MAT power-law arc tables for tests and benchmarks (D. Chakrabarti,
// Y. Zhan, C. Faloutsos, "R-MAT: A Recursive Model for Graph Mining", SDM
// 2004), with the Graph500 probabilities a = 0.57, b = 0.19, c = 0.19.
//
// generateRmat(seed, scale, edgeFactor) draws edgeFactor * 2^scale arcs over
// 2^scale vertices, drops self-loops and repeated pairs (in either
// direction), gives every arc an integer weight from 1 to 100, and scatters
// the vertex numbers over identifiers in a range about 4 times the vertex
// count, so the loader's identifier table is not the identity. The same
// seed gives the same table on every run, which lets a benchmark draw its
// table again for the verify step instead of keeping it during the timing.
//
// Cost: O(m * scale + m log m) time for m draws, 20 bytes per draw at the
// peak.

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

namespace reference {

struct Arc {
    uint32_t a, b;
    uint32_t weight;
};

// The draw of generateRmat: `draws` R-MAT pairs from rng (std::mt19937_64 or
// an engine of the same sequence), scale levels each;
// every pair that is no self-loop goes to push as its key (u << 32) | v with
// u < v, in the order drawn. The quadrant of a level is the number of
// thresholds (0.57, 0.76, 0.95) that its uniform value reaches, without a
// branch (the branches would be mispredicted at every other level).
template <class Rng, class Push>
inline void drawRmatKeys(Rng& rng, int scale, uint64_t draws, Push&& push)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (uint64_t e = 0; e < draws; ++e) {
        uint64_t u = 0, v = 0;
        for (int level = 0; level < scale; ++level) {
            const double r = unit(rng);
            const unsigned quadrant = unsigned(r >= 0.57) + unsigned(r >= 0.76) + unsigned(r >= 0.95);
            u = (u << 1) | uint64_t(quadrant >> 1);
            v = (v << 1) | uint64_t(quadrant & 1);
        }
        if (u == v)
            continue;
        push(u < v ? (u << 32) | v : (v << 32) | u);
    }
}

// The scattered identifier of vertex x: 1 + 4 * perm[x] + (x & 3), with perm
// the shuffle of the vertex numbers 0..2^scale-1 that generateRmat draws.
inline uint32_t rmatIdentifier(const std::vector<uint32_t>& perm, uint64_t x)
{
    return uint32_t(1 + 4 * uint64_t(perm[size_t(x)]) + (x & 3));
}

inline std::vector<Arc> generateRmat(uint64_t seed, int scale, int edgeFactor)
{
    const uint64_t n = uint64_t(1) << scale;
    const uint64_t m = n * uint64_t(edgeFactor);
    std::mt19937_64 rng(seed);
    std::vector<uint64_t> keys;
    keys.reserve(m);
    drawRmatKeys(rng, scale, m, [&](uint64_t key) { keys.push_back(key); });
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());

    // Scatter: a shuffle of the vertex numbers (rmatIdentifier).
    std::vector<uint32_t> perm(n);
    std::iota(perm.begin(), perm.end(), 0u);
    std::shuffle(perm.begin(), perm.end(), rng);
    std::vector<Arc> arcs(keys.size());
    std::uniform_int_distribution<uint32_t> weight(1, 100);
    for (size_t i = 0; i < keys.size(); ++i) {
        const uint64_t u = keys[i] >> 32, v = keys[i] & 0xffffffffu;
        arcs[i] = {rmatIdentifier(perm, u), rmatIdentifier(perm, v), weight(rng)};
    }
    std::shuffle(arcs.begin(), arcs.end(), rng);  // input order is not sorted
    return arcs;
}

}  // namespace reference
