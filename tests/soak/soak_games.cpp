// SPDX-License-Identifier: MIT
// soak_games.cpp: plays many whole games of random legal and illegal moves through the drop handler, checking the game's invariants after every move.
//
//   orbenza_soak [--games N] [--seconds S] [--seed SEED]
//
// Game k of a run plays from seed SEED + k alone, so the game a violation
// shows up in can be replayed by itself: --seed SEED+k --games 1. Without
// --seed the run takes one from the system and prints it first. --games
// (default 1000) caps the number of games, --seconds the time: no game is
// begun after that many seconds. Exit status 0 when every move kept the
// invariants, 1 at the first violation (reported with its game, move and
// seed), 2 for a bad command line.
#include "fixed_random.h"
#include "game.h"
#include "random_play.h"
#include "recording_view.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <string>

namespace {

using namespace orbenza;
using namespace orbenza::testing;

constexpr int MovesPerGame = 2000; // a game of random moves fills the board long before

struct Outcome {
    bool finished = false; // the board filled and the game ended
    long moves = 0;
    std::optional<std::string> violation; // the first, with its move
};

// One game from seed: the rules draw from one generator, the moves from
// another, both seeded from it.
Outcome PlayGame(std::uint64_t seed)
{
    RecordingView view;
    SeededRandom random{static_cast<unsigned>(seed ^ (seed >> 32))};
    Game game{view, random};
    RandomPlay play(game, view, seed * 0x9E3779B97F4A7C15ull + 1);
    Outcome out;
    out.violation = play.Start();
    while (!out.violation && !play.over && play.moveInGame < MovesPerGame)
        out.violation = play.Move();
    out.finished = play.over;
    out.moves = play.movesPlayed;
    return out;
}

bool ParseNumber(const char* text, std::uint64_t& value)
{
    char* end = nullptr;
    errno = 0;
    value = std::strtoull(text, &end, 0);
    return errno == 0 && end != text && *end == '\0' && text[0] != '-';
}

} // namespace

int main(int argc, char** argv)
{
    std::uint64_t games = 1000;
    std::uint64_t seconds = 0; // 0: no limit
    std::uint64_t seed = 0;
    bool seeded = false;
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        std::uint64_t value = 0;
        if (hasValue && ParseNumber(argv[i + 1], value) && std::strcmp(argv[i], "--games") == 0)
            games = value;
        else if (hasValue && ParseNumber(argv[i + 1], value) && std::strcmp(argv[i], "--seconds") == 0)
            seconds = value;
        else if (hasValue && ParseNumber(argv[i + 1], value) && std::strcmp(argv[i], "--seed") == 0)
            seed = value, seeded = true;
        else {
            std::fprintf(stderr, "usage: %s [--games N] [--seconds S] [--seed SEED]\n", argv[0]);
            return 2;
        }
        ++i;
    }
    if (!seeded)
        seed = (std::uint64_t{std::random_device{}()} << 32) | std::random_device{}();
    std::printf("soak: seed %llu\n", static_cast<unsigned long long>(seed));
    std::fflush(stdout);

    const auto start = std::chrono::steady_clock::now();
    const auto elapsed = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    std::uint64_t played = 0, finished = 0;
    long long moves = 0;
    for (; played < games; ++played) {
        if (seconds != 0 && elapsed() >= static_cast<double>(seconds))
            break;
        const std::uint64_t gameSeed = seed + played;
        const Outcome out = PlayGame(gameSeed);
        moves += out.moves;
        if (out.violation) {
            std::printf("soak: VIOLATION in game %llu (seed %llu), %s\n"
                        "soak: replay it with --seed %llu --games 1\n",
                        static_cast<unsigned long long>(played), static_cast<unsigned long long>(gameSeed),
                        out.violation->c_str(), static_cast<unsigned long long>(gameSeed));
            std::printf("soak: %llu games, %lld moves before it, %.1f s\n", static_cast<unsigned long long>(played),
                        moves, elapsed());
            return 1;
        }
        finished += out.finished;
    }
    std::printf("soak: %llu games (%llu played to a full board), %lld moves, no violation, %.1f s\n",
                static_cast<unsigned long long>(played), static_cast<unsigned long long>(finished), moves, elapsed());
    return 0;
}
