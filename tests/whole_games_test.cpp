// whole_games_test.cpp: many whole games of random moves, checking the game's invariants after every drop.
#include "game_fixture.h"
#include "game_invariants.h"

#include <limits>

namespace orbenza::testing {
namespace {

// Cell numbers no drop may carry.
constexpr std::array<std::int16_t, 6> OffBoard{0, -1, 82, 100, std::numeric_limits<std::int16_t>::min(),
                                     std::numeric_limits<std::int16_t>::max()};

// Random moves through the drop handler keep the free list, the view and the
// board in step, until the board is full. Most moves take a ball to a cell
// it can reach; the rest take it anywhere, or come from an empty cell, or
// name a cell off the board, and must be refused without a trace.
TEST(WholeGamesTest, RandomMovesKeepTheInvariants)
{
    RecordingView view;
    SeededRandom random{20261222};
    Game game{view, random};
    std::mt19937 moves(7);
    int gameOvers = 0;
    game.GameOver = [&] { ++gameOvers; };
    int finished = 0, totalMoves = 0, refusedForged = 0;
    const auto colour = [&](int cell) { return game.Board[static_cast<std::size_t>(cell)]; };
    const auto pick = [&](const auto& from) { return from[moves() % from.size()]; };

    for (int g = 0; g < 300; ++g) {
        game.NewGame();
        bool over = false;
        std::array<bool, 82> untouched = BallsOf(game.Board); // first balls never moved nor cleared
        if (auto broken = CheckGame(game, view, over))
            FAIL() << "new game " << g << ": " << *broken;

        for (int move = 0; move < 2000 && !over; ++move) {
            std::vector<std::int16_t> balls, empty;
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
                break; // any cell at all
            default: { // a cell the ball can reach, when there is one
                std::vector<std::int16_t> reachable;
                for (std::int16_t cell : empty)
                    if (Reachable(game.Board, source, cell))
                        reachable.push_back(cell);
                if (!reachable.empty())
                    target = pick(reachable);
            }
            }
            const bool onBoard = source >= 1 && source <= 81 && target >= 1 && target <= 81;
            const bool legal = onBoard && colour(source) != 0 && colour(target) == 0 &&
                               Reachable(game.Board, source, target);
            const GameSnapshot before = GameSnapshot::Of(game);
            const int oversBefore = gameOvers;

            view.log.clear();
            game.LiftPending = false;
            game.Image2_DragDrop(target, source);
            ++totalMoves;

            const std::string where = "game " + std::to_string(g) + " move " + std::to_string(move) + " (" +
                                      std::to_string(source) + " -> " + std::to_string(target) + "): ";
            if (!legal) {
                if (auto broken = CheckRefusedMove(before, game, view.log, source))
                    FAIL() << where << *broken;
                refusedForged += !onBoard || colour(source) == 0;
            } else {
                untouched[static_cast<std::size_t>(source)] = false;
                untouched[static_cast<std::size_t>(target)] = false;
                ASSERT_GE(game.Score, before.Score) << where;
            }
            for (int cell = 1; cell <= 81; ++cell)
                if (colour(cell) != before.Board[static_cast<std::size_t>(cell)])
                    untouched[static_cast<std::size_t>(cell)] = false;

            ASSERT_TRUE(game.LiftPending) << where;
            ASSERT_EQ(view.panels[3], NumberText(game.FreeCount)) << where;
            ASSERT_EQ(gameOvers - oversBefore, game.FreeCount == 0 && legal ? 1 : 0) << where;
            over = game.FreeCount == 0;
            if (auto broken = CheckGame(game, view, over))
                FAIL() << where << *broken;
            if (auto broken = CheckNoRunStays(game.Board, untouched))
                FAIL() << where << *broken;
        }
        finished += over;
    }
    EXPECT_GT(finished, 250); // random play fills the board quickly; nearly every game must end
    EXPECT_GT(totalMoves, 10000);
    EXPECT_GT(refusedForged, 1000); // the forged drops were really tried
}

} // namespace
} // namespace orbenza::testing
