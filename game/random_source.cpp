// SPDX-License-Identifier: MIT
// random_source.cpp: the clock-seeded generator and the mapping of a draw to 1..n.
#include "random_source.h"

#include <chrono>
#include <cmath>

namespace orbenza {

void ClockRandom::Reseed()
{
    // Two reseeds within one clock tick would repeat the sequence; a call
    // count mixed in keeps them apart. One 32-bit seed is enough for a game's
    // draws and far cheaper than a seed_seq over the generator's whole state.
    static std::uint32_t calls = 0;
    const auto now = static_cast<std::uint64_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count());
    const auto seed = static_cast<std::uint32_t>(now) ^ static_cast<std::uint32_t>(now >> 32) ^ (++calls * 0x9E3779B9u);
    Engine.seed(seed);
}

float ClockRandom::Draw()
{
    const auto bits = static_cast<std::uint32_t>(Engine() >> 8); // 0 .. 2^24 - 1
    return static_cast<float>(bits) * (1.0f / 16777216.0f);
}

int DrawToRange(float r, int n)
{
    if (!(r >= 0.0f)) // also catches NaN
        r = 0.0f;
    const double scaled = std::floor(static_cast<double>(r) * n);
    int k = static_cast<int>(scaled < n ? scaled : n - 1) + 1;
    return k < 1 ? 1 : k;
}

} // namespace orbenza
