// SPDX-License-Identifier: MIT
// random_play.h: whole games of random legal and illegal moves through the drop handler, checked after every move; shared by the whole-games test and the soak.
#pragma once

#include "game.h"
#include "game_invariants.h"
#include "recording_view.h"

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace orbenza::testing {

// Plays one game after another on game, which must report to view. Most
// moves take a ball to a cell it can reach; the rest aim at any cell, start
// from an empty cell or carry a number off the board, and must be refused
// without a trace. Each check returns the first thing it finds wrong.
class RandomPlay {
public:
    // Cell numbers no drop may carry.
    static constexpr std::array<std::int16_t, 8> OffBoard{
        0, -1, 82, 83, 100, -81, std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max()};

    RandomPlay(Game& g, RecordingView& v, std::uint64_t seed) : game(g), view(v), moves(seed)
    {
        game.GameOver = [this] { ++gameOvers; };
    }

    // A new game, checked as it starts.
    std::optional<std::string> Start()
    {
        game.NewGame();
        over = false;
        moveInGame = 0;
        untouched = BallsOf(game.Board);
        if (auto broken = CheckGame(game, view, over))
            return "after NewGame: " + *broken;
        return std::nullopt;
    }

    // One random move and the checks after it; sets `over` when the board
    // filled. The text names the move and what broke.
    std::optional<std::string> Move()
    {
        const auto [source, target] = PickMove();
        const bool onBoard = source >= 1 && source <= 81 && target >= 1 && target <= 81;
        const bool legal =
            onBoard && colour(source) != 0 && colour(target) == 0 && Reachable(game.Board, source, target);
        const GameSnapshot before = GameSnapshot::Of(game);
        const int oversBefore = gameOvers;

        view.log.clear();
        game.LiftPending = false;
        game.Image2_DragDrop(target, source);
        ++movesPlayed;
        ++moveInGame;

        const std::string where = "move " + std::to_string(moveInGame) + " (" + std::to_string(source) + " -> "
                                  + std::to_string(target) + (legal ? ", legal" : ", refused") + "): ";
        if (!legal) {
            if (auto broken = CheckRefusedMove(before, game, view.log, source))
                return where + *broken;
            refusedForged += !onBoard || colour(source) == 0;
        } else {
            untouched[static_cast<std::size_t>(source)] = false;
            untouched[static_cast<std::size_t>(target)] = false;
            if (game.Score < before.Score)
                return where + "the score went down";
        }
        for (int cell = 1; cell <= 81; ++cell)
            if (colour(cell) != before.Board[static_cast<std::size_t>(cell)])
                untouched[static_cast<std::size_t>(cell)] = false;

        if (!game.LiftPending)
            return where + "the drop left LiftPending unset";
        if (view.panels[3] != NumberText(game.FreeCount))
            return where + "panel 3 does not show the free count";
        if (gameOvers - oversBefore != (game.FreeCount == 0 && legal ? 1 : 0))
            return where + "the game's end and a full board disagree";
        over = game.FreeCount == 0;
        if (auto broken = CheckGame(game, view, over))
            return where + *broken;
        if (auto broken = CheckNoRunStays(game.Board, untouched))
            return where + *broken;
        return std::nullopt;
    }

    bool over = false;      // the board of the game in play is full
    int moveInGame = 0;     // moves of the game in play
    long movesPlayed = 0;   // moves of all games so far
    long refusedForged = 0; // moves from an empty cell or off the board, refused
    int gameOvers = 0;

private:
    std::int16_t colour(int cell) const { return game.Board[static_cast<std::size_t>(cell)]; }
    template <typename List>
    std::int16_t pick(const List& from)
    {
        return from[moves() % from.size()];
    }

    std::pair<std::int16_t, std::int16_t> PickMove()
    {
        balls.clear();
        empty.clear();
        for (std::int16_t cell = 1; cell <= 81; ++cell)
            (colour(cell) ? balls : empty).push_back(cell);
        std::int16_t source = pick(balls);
        std::int16_t target = static_cast<std::int16_t>(1 + moves() % 81);
        switch (moves() % 16) {
        case 0: // from an empty cell
            if (!empty.empty())
                source = pick(empty);
            break;
        case 1:
            source = pick(OffBoard);
            break;
        case 2:
            target = pick(OffBoard);
            break;
        case 3:
        case 4:
        case 5:
            break; // any cell at all: occupied, out of reach, the source itself
        default:   // a cell the ball can reach, when there is one
            reachable.clear();
            for (std::int16_t cell : empty)
                if (Reachable(game.Board, source, cell))
                    reachable.push_back(cell);
            if (!reachable.empty())
                target = pick(reachable);
        }
        return {source, target};
    }

    Game& game;
    RecordingView& view;
    std::mt19937_64 moves;
    std::array<bool, 82> untouched{};                  // first balls never moved nor cleared
    std::vector<std::int16_t> balls, empty, reachable; // kept, so a move allocates nothing for them
};

} // namespace orbenza::testing
