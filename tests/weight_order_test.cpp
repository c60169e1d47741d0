// The loader's weight order of one list against the host's pair sort, which
// it must match bit for bit: packed whole-number keys (insertion, std::sort
// and radix lengths), the widest keys, and the lists it hands back to the
// host's sort. Lists of whole-number weights also go through the order of
// keys that wait packed in the weight slots (orderPackedList), against the
// same oracle.
#include "graph/WeightOrder.h"
#include "host/Sort.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <vector>

namespace {

struct Shape {
    const char* name;
    int32_t degree;
    // Weight and neighbour of entry k.
    std::function<double(std::mt19937_64&, int32_t)> weight;
    std::function<int32_t(std::mt19937_64&, int32_t)> neighbour;
};

int32_t anyNeighbour(std::mt19937_64& rng, int32_t) { return int32_t(rng() % 5000000); }

// When every weight packs: the lists packed into weight slots and ordered
// by orderPackedList are the expected lists, bit for bit.
void expectPackedOrder(const std::vector<double>& weights, const std::vector<int32_t>& neighbours,
                       const std::vector<double>& expectedWeights, const std::vector<int32_t>& expectedNeighbours)
{
    bool packable = true;
    for (const double w : weights)
        packable &= packableWeight(w);
    if (!packable)
        return;
    const int32_t degree = int32_t(weights.size());
    std::vector<double> slots(weights.size());
    for (int32_t k = 0; k < degree; ++k)
        packedSlots(slots.data())[k] = packedWeightKey(weights[size_t(k)], neighbours[size_t(k)]);
    std::vector<int32_t> unpacked(weights.size(), -1);
    std::vector<uint64_t> scratch(2 * weights.size());
    orderPackedList(slots.data(), unpacked.data(), degree, scratch.data());
    EXPECT_EQ(unpacked, expectedNeighbours) << "packed in the weight slots";
    EXPECT_TRUE(slots.empty() || std::memcmp(slots.data(), expectedWeights.data(), slots.size() * sizeof(double)) == 0)
        << "packed in the weight slots";
}
double fewWholeWeights(std::mt19937_64& rng, int32_t) { return double(1 + rng() % 4); }

TEST(WeightOrder, MatchesTheHostPairSortBitForBit)
{
    const double inf = std::numeric_limits<double>::infinity();
    const Shape shapes[] = {
        {"one entry", 1, fewWholeWeights, anyNeighbour},
        {"two entries, equal weights", 2, fewWholeWeights, anyNeighbour},
        {"insertion length, many ties", 24, fewWholeWeights, anyNeighbour},
        {"middle length, many ties", 25, fewWholeWeights, anyNeighbour},
        {"middle, buckets crowded by four neighbours", 200, [](std::mt19937_64&, int32_t) { return 7.0; },
         [](std::mt19937_64&, int32_t k) { return 1000 + k % 4; }},
        {"last middle length", 255, [](std::mt19937_64& r, int32_t) { return double(1 + r() % 100); },
         anyNeighbour},
        {"radix length, many ties", 256, fewWholeWeights, anyNeighbour},
        {"radix, widest digits", 4096, [](std::mt19937_64& r, int32_t) { return double(1 + r() % 100); },
         anyNeighbour},
        {"long, one weight", 5000, [](std::mt19937_64&, int32_t) { return 7.0; }, anyNeighbour},
        {"long, widest keys", 4000,
         [](std::mt19937_64& r, int32_t k) { return k % 3 ? 4294967295.0 : double(1 + r() % 3); },
         [](std::mt19937_64& r, int32_t k) {
             return k % 5 ? int32_t(INT32_MAX - int32_t(r() % 64)) : int32_t(r() % 64);
         }},
        {"long, neighbours 0 and 1 only", 3000,
         [](std::mt19937_64& r, int32_t) { return double(1 + r() % 1000000); },
         [](std::mt19937_64&, int32_t k) { return k % 2; }},
        {"short, one fraction", 10,
         [](std::mt19937_64& r, int32_t k) { return k == 9 ? 2.5 : double(1 + r() % 3); }, anyNeighbour},
        {"long, one fraction", 2000,
         [](std::mt19937_64& r, int32_t k) { return k == 1999 ? 1.5 : double(1 + r() % 3); }, anyNeighbour},
        {"long, weights below 1", 2000, [](std::mt19937_64& r, int32_t) { return double(1 + r() % 4) / 8.0; },
         anyNeighbour},
        {"middle, 2^32 and infinity", 300,
         [inf](std::mt19937_64& r, int32_t k) { return k % 7 == 0 ? inf : k % 5 == 0 ? 4294967296.0 : double(1 + r() % 3); },
         anyNeighbour},
        {"long, tiny and huge", 3000,
         [](std::mt19937_64& r, int32_t k) { return k % 2 ? 1e-300 * double(1 + r() % 3) : 1e300; }, anyNeighbour},
    };
    std::mt19937_64 rng(11);
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        std::vector<double> weights(static_cast<size_t>(shape.degree));
        std::vector<int32_t> neighbours(weights.size());
        for (int32_t k = 0; k < shape.degree; ++k) {
            weights[size_t(k)] = shape.weight(rng, k);
            neighbours[size_t(k)] = shape.neighbour(rng, k);
        }
        std::vector<double> expectedWeights = weights;
        std::vector<int32_t> expectedNeighbours = neighbours;
        const std::vector<double> input = weights;
        const std::vector<int32_t> inputNeighbours = neighbours;
        sortDoubleIntNoAllocation(expectedWeights.data(), expectedNeighbours.data(), 0, shape.degree, nullptr,
                                  nullptr);
        std::vector<uint64_t> scratch(2 * weights.size());
        orderListByWeight(weights.data(), neighbours.data(), shape.degree, scratch.data());
        EXPECT_EQ(neighbours, expectedNeighbours);
        ASSERT_EQ(weights.size(), expectedWeights.size());
        EXPECT_EQ(std::memcmp(weights.data(), expectedWeights.data(), weights.size() * sizeof(double)), 0);
        expectPackedOrder(input, inputNeighbours, expectedWeights, expectedNeighbours);
    }
}

// Random lengths across every path, whole and fractional weights mixed by
// list, against the same oracle.
TEST(WeightOrder, RandomListsMatchTheHostPairSort)
{
    std::mt19937_64 rng(5);
    for (int round = 0; round < 300; ++round) {
        const int32_t degree = int32_t(round < 150 ? rng() % 40 : rng() % 6000);
        const bool fractional = round % 5 == 0;
        std::vector<double> weights(static_cast<size_t>(degree));
        std::vector<int32_t> neighbours(weights.size());
        const uint32_t distinct = 1 + uint32_t(rng() % (round % 2 ? 3 : 1000));
        for (int32_t k = 0; k < degree; ++k) {
            weights[size_t(k)] = double(1 + rng() % distinct) / (fractional ? 4.0 : 1.0);
            neighbours[size_t(k)] = int32_t(rng() % uint64_t(1 + (round % 3) * 70000));
        }
        std::vector<double> expectedWeights = weights;
        std::vector<int32_t> expectedNeighbours = neighbours;
        sortDoubleIntNoAllocation(expectedWeights.data(), expectedNeighbours.data(), 0, degree, nullptr, nullptr);
        SCOPED_TRACE(round);
        expectPackedOrder(weights, neighbours, expectedWeights, expectedNeighbours);
        std::vector<uint64_t> scratch(2 * weights.size());
        orderListByWeight(weights.data(), neighbours.data(), degree, scratch.data());
        ASSERT_EQ(neighbours, expectedNeighbours) << "round " << round;
        ASSERT_EQ(weights, expectedWeights) << "round " << round;
    }
}

}  // namespace
