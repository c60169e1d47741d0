#pragma once
// A graph on which Leadership's HeaviestWeight rule never settles (its
// values cycle with a residual of 0.107654), copied `copies` times, with
// its communities: with minDelta 0 and no iteration limit to speak of, the
// ranking would run for hours, one short iteration after the other.

#include <string>

namespace apptest {

struct ArcsAndCommunities {
    std::string arcs, communities;  // CSV texts with their headers
};

inline ArcsAndCommunities neverSettlingGraph(int copies)
{
    const int gadget[][3] = {{0, 4, 3}, {1, 2, 2}, {1, 3, 4}, {1, 5, 1}, {1, 6, 3}, {2, 3, 2},
                             {2, 7, 3}, {4, 7, 2}, {4, 8, 4}, {5, 8, 2}, {7, 8, 2}};
    const int community[9] = {1, 0, 1, 1, 1, 0, 0, 2, 2};
    ArcsAndCommunities g{"A,B,Weight\n", "A,Community\n"};
    for (int copy = 0; copy < copies; ++copy) {
        for (const auto& a : gadget)
            g.arcs += std::to_string(9 * copy + a[0]) + "," + std::to_string(9 * copy + a[1]) + "," +
                      std::to_string(a[2]) + "\n";
        for (int v = 0; v < 9; ++v)
            g.communities += std::to_string(9 * copy + v) + "," + std::to_string(3 * copy + community[v]) + "\n";
    }
    return g;
}

}  // namespace apptest
