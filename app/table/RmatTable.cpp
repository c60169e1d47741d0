#include "app/table/RmatTable.h"

#include "reference/RmatGenerator.h"

#include <omp.h>

#include <algorithm>
#include <bit>
#include <numeric>
#include <random>

namespace {

constexpr int DigitBits = 11;
constexpr size_t Digits = size_t(1) << DigitBits;

// Sorts keys of `bits` significant bits ascending: one counting pass and one
// scatter pass per 11-bit digit, each thread on its own slice of the keys
// with its own counts, the slices' output ranges laid out in thread order so
// that the sort is stable. Small inputs go to std::sort.
void radixSort(RmatTable::Words& keys, int bits)
{
    const size_t n = keys.size();
    if (n < (size_t(1) << 16)) {
        std::sort(keys.begin(), keys.end());
        return;
    }
    const int threads = std::max(1, omp_get_num_procs());
    RmatTable::Words buffer(n);
    std::vector<size_t> offsets(size_t(threads) * Digits);
    for (int shift = 0; shift < bits; shift += DigitBits) {
        const uint64_t* from = keys.data();
        uint64_t* to = buffer.data();
#pragma omp parallel num_threads(threads)
        {
            const size_t t = size_t(omp_get_thread_num());
            const size_t parts = size_t(omp_get_num_threads());
            const size_t begin = n * t / parts, end = n * (t + 1) / parts;
            size_t* mine = offsets.data() + t * Digits;
            std::fill(mine, mine + Digits, size_t(0));
            for (size_t i = begin; i < end; ++i)
                ++mine[(from[i] >> shift) & (Digits - 1)];
#pragma omp barrier
#pragma omp single
            {
                size_t at = 0;
                for (size_t d = 0; d < Digits; ++d)
                    for (size_t p = 0; p < parts; ++p) {
                        const size_t count = offsets[p * Digits + d];
                        offsets[p * Digits + d] = at;
                        at += count;
                    }
            }
            for (size_t i = begin; i < end; ++i)
                to[mine[(from[i] >> shift) & (Digits - 1)]++] = from[i];
        }
        keys.swap(buffer);
    }
}

// The key that no drawn pair has: u = v = 2^scale - 1, a self-loop; it sorts
// after every pair.
uint64_t noPair(int scale) { return (uint64_t(1) << (2 * scale)) - 1; }

constexpr uint64_t SliceDraws = uint64_t(1) << 16;

}  // namespace

void RmatTable::drawKeys(MersenneTwister64& rng)
{
    // The draws in slices of SliceDraws: one thread walks the generator from
    // slice to slice with discard (which only twists the state: the part
    // that stays sequential) and hands a copy of it at each slice's start to
    // a task, which draws the slice's pairs into the slice's own range of
    // the keys, the self-loops as noPair. Each draw takes exactly `scale`
    // values.
    const int scale = spec_.scale;
    const uint64_t draws = spec_.draws();
    const uint64_t none = noPair(scale);
    words_.resize(size_t(draws));  // unwritten: each task writes its slice
    uint64_t* const keys = words_.data();
#pragma omp parallel num_threads(std::max(1, omp_get_num_procs()))
#pragma omp single
    for (uint64_t first = 0; first < draws && !stopAsked(); first += SliceDraws) {
        const uint64_t count = std::min(SliceDraws, draws - first);
#pragma omp task firstprivate(rng, first, count)
        {
            uint64_t* at = keys + first;
            reference::drawRmatKeys(rng, scale, count,
                                    [&](uint64_t key) { *at++ = ((key >> 32) << scale) | (key & 0xffffffffu); });
            std::fill(at, keys + first + count, none);
        }
        rng.discard(count * uint64_t(scale));
    }
}

void RmatTable::generate()
{
    if (generated_)
        return;
    generated_ = true;
    const int scale = spec_.scale;
    const uint64_t n = uint64_t(1) << scale;
    MersenneTwister64 rng(spec_.seed);

    // A stop is honoured between the steps (a step takes a few seconds at
    // scale 25).
    drawKeys(rng);
    if (stopAsked())
        return abandon();
    radixSort(words_, 2 * scale);
    if (stopAsked())
        return abandon();
    words_.erase(std::unique(words_.begin(), words_.end()), words_.end());
    if (!words_.empty() && words_.back() == noPair(scale))
        words_.pop_back();
    arcCount_ = words_.size();

    perm_.resize(size_t(n));
    std::iota(perm_.begin(), perm_.end(), 0u);
    std::shuffle(perm_.begin(), perm_.end(), rng);

    if (wantNodes_)
        nodes_.assign(size_t(identifierRange() / 64 + 1), 0);
    std::uniform_int_distribution<uint32_t> weight(1, 100);
    const uint64_t vertexMask = n - 1;
    for (uint64_t& word : words_) {
        if (wantNodes_) {
            markNode(identifier(word >> scale));
            markNode(identifier(word & vertexMask));
        }
        word = (word << 7) | (weight(rng) - 1);
    }
    if (stopAsked())
        return abandon();
    std::shuffle(words_.begin(), words_.end(), rng);
}

void RmatTable::abandon()
{
    releaseArcs();
    releaseNodes();
    arcCount_ = 0;
}

// (Assigning {} would keep the capacity: it is the assignment of an empty
// initializer list.)
void RmatTable::releaseArcs()
{
    Words().swap(words_);
    std::vector<uint32_t>().swap(perm_);
}

uint32_t RmatTable::nextNode(uint64_t from) const
{
    if (nodes_.empty())
        return 0;  // not wanted, or the generation was stopped
    if (from < 1)
        from = 1;
    for (uint64_t bit = from - 1; bit < identifierRange(); bit = (bit | 63) + 1) {
        const uint64_t word = nodes_[size_t(bit >> 6)] >> (bit & 63);
        if (word != 0)
            return uint32_t(bit + uint64_t(std::countr_zero(word)) + 1);
    }
    return 0;
}

void RmatTable::releaseNodes() { std::vector<uint64_t>().swap(nodes_); }
