#pragma once
// MersenneTwister64: the sequence of std::mt19937_64 (the same seeding, the
// same 64-bit outputs, the same min and max, so the standard distributions
// and std::shuffle give with it exactly what they give with
// std::mt19937_64), with a discard that is fast enough to walk the stream
// ahead of the threads that use its copies.
//
// MT19937-64 (M. Matsumoto, T. Nishimura, 1998; T. Nishimura, 2000): a state
// of 312 words, twisted as a whole every 312 outputs; each output is a state
// word tempered. discard(z) only twists, block by block; the twist is
// written without a branch on the low bit (a mask), so that its loops
// vectorize: about 1 ns a skipped value where libstdc++'s discard, with its
// branch, takes 5 to 6.
//
// Cost: 2.5 KB; a copy copies the state.

#include <cstddef>
#include <cstdint>
#include <limits>

class MersenneTwister64 {
public:
    using result_type = uint64_t;
    static constexpr size_t StateSize = 312;

    explicit MersenneTwister64(uint64_t seed)
    {
        x_[0] = seed;
        for (size_t i = 1; i < StateSize; ++i)
            x_[i] = 6364136223846793005ull * (x_[i - 1] ^ (x_[i - 1] >> 62)) + i;
    }

    static constexpr result_type min() { return 0; }
    static constexpr result_type max() { return std::numeric_limits<result_type>::max(); }

    result_type operator()()
    {
        if (p_ >= StateSize)
            twist();
        uint64_t z = x_[p_++];
        z ^= (z >> 29) & 0x5555555555555555ull;
        z ^= (z << 17) & 0x71d67fffeda60000ull;
        z ^= (z << 37) & 0xfff7eee000000000ull;
        z ^= z >> 43;
        return z;
    }

    // The same as z calls of operator(), without the outputs.
    void discard(uint64_t z)
    {
        while (z > StateSize - p_) {
            z -= StateSize - p_;
            twist();
        }
        p_ += size_t(z);
    }

private:
    static constexpr size_t Shift = 156;
    static constexpr uint64_t Upper = ~uint64_t(0) << 31, Lower = ~Upper;
    static constexpr uint64_t Matrix = 0xb5026f5aa96619e9ull;

    static uint64_t mixed(uint64_t word, uint64_t next, uint64_t far)
    {
        const uint64_t y = (word & Upper) | (next & Lower);
        return far ^ (y >> 1) ^ ((0 - (next & 1)) & Matrix);
    }

    void twist()
    {
        for (size_t i = 0; i < StateSize - Shift; ++i)
            x_[i] = mixed(x_[i], x_[i + 1], x_[i + Shift]);
        for (size_t i = StateSize - Shift; i < StateSize - 1; ++i)
            x_[i] = mixed(x_[i], x_[i + 1], x_[i + Shift - StateSize]);
        x_[StateSize - 1] = mixed(x_[StateSize - 1], x_[0], x_[Shift - 1]);
        p_ = 0;
    }

    uint64_t x_[StateSize];
    size_t p_ = StateSize;
};
