// SPDX-License-Identifier: MIT
// random_source.h: where the rules get their random numbers from.
#pragma once

#include <cstdint>
#include <random>

namespace orbenza {

// The rules reseed once at the start of NewGame and of PlaceNextBalls, and
// nowhere else; every draw is a float r with 0 <= r < 1.
class RandomSource {
public:
    virtual ~RandomSource() = default;
    virtual void Reseed() = 0;
    virtual float Draw() = 0;

protected:
    // Copied only as part of the class that realises it, never on its own, which would slice that class.
    RandomSource() = default;
    RandomSource(const RandomSource&) = default;
    RandomSource& operator=(const RandomSource&) = default;
};

// The generator the game plays with: a Mersenne twister reseeded from the
// system clock. Draw() takes 24 random bits, so the result is a multiple of
// 2^-24 below 1 and never rounds up to 1.0.
class ClockRandom final : public RandomSource {
public:
    ClockRandom() = default;
    // A copy would draw the very numbers the original draws.
    ClockRandom(const ClockRandom&) = delete;
    ClockRandom& operator=(const ClockRandom&) = delete;
    void Reseed() override;
    float Draw() override;

private:
    // A placeholder seed: the game calls Reseed() at the start of every game, before its first draw, and
    // before every drop of the next balls, so this value is never drawn from.
    std::mt19937 Engine{5489u}; // NOLINT(cert-msc32-c,cert-msc51-cpp)
};

// Int(r * n + 1) for n >= 1, always within 1..n: the product is taken in
// double, where r * n stays below n for every float r < 1, and a draw outside
// [0, 1) from a foreign source is pulled back into range.
int DrawToRange(float r, int n);

} // namespace orbenza
