// SPDX-License-Identifier: MIT
// whole_games_test.cpp: many whole games of random moves, checking the game's invariants after every drop.
#include "game_fixture.h"
#include "random_play.h"

namespace orbenza::testing {
namespace {

// Random moves through the drop handler keep the free list, the view and the
// board in step, until the board is full. Most moves take a ball to a cell
// it can reach; the rest take it anywhere, or come from an empty cell, or
// name a cell off the board, and must be refused without a trace.
TEST(WholeGamesTest, RandomMovesKeepTheInvariants)
{
    RecordingView view;
    SeededRandom random{20261222};
    Game game{view, random};
    RandomPlay play(game, view, 7);
    int finished = 0;

    for (int g = 0; g < 300; ++g) {
        if (auto broken = play.Start())
            FAIL() << "game " << g << ": " << *broken;
        while (!play.over && play.moveInGame < 2000)
            if (auto broken = play.Move())
                FAIL() << "game " << g << ", " << *broken;
        finished += play.over;
    }
    EXPECT_GT(finished, 250); // random play fills the board quickly; nearly every game must end
    EXPECT_GT(play.movesPlayed, 10000);
    EXPECT_GT(play.refusedForged, 1000); // the forged drops were really tried
}

} // namespace
} // namespace orbenza::testing
