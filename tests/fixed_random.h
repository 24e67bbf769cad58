// SPDX-License-Identifier: MIT
// fixed_random.h: a RandomSource that hands out a given list of draws and counts reseeds.
#pragma once

#include "random_source.h"

#include <cstddef>
#include <random>
#include <stdexcept>
#include <vector>

namespace orbenza::testing {

// Draws come from `draws` in order; once they run out it answers `fallback`.
// A test that must account for every draw checks `drawn` afterwards.
class FixedRandom : public RandomSource {
public:
    explicit FixedRandom(std::vector<float> list = {}, float otherwise = 0.0f)
        : draws(std::move(list)), fallback(otherwise)
    {
    }

    void Reseed() override { ++reseeds; }
    float Draw() override
    {
        const float r = drawn < draws.size() ? draws[drawn] : fallback;
        ++drawn;
        return r;
    }

    std::vector<float> draws;
    float fallback;
    std::size_t drawn = 0;
    int reseeds = 0;
};

// The draw that Int(r * n + 1) maps to k: the middle of k's interval.
inline float DrawFor(int k, int n)
{
    return (static_cast<float>(k) - 0.5f) / static_cast<float>(n);
}

// A seeded generator for whole-game tests: reseeding does not change the
// sequence, so a run is reproducible.
class SeededRandom : public RandomSource {
public:
    explicit SeededRandom(unsigned seed) : engine(seed) {}
    void Reseed() override {}
    float Draw() override { return static_cast<float>(engine() >> 8) * (1.0f / 16777216.0f); }
    std::mt19937 engine;
};

} // namespace orbenza::testing
