// whole_games_test.cpp: many whole games of random moves, checking the game's invariants after every drop.
#include "game_fixture.h"

#include <set>

namespace orbenza::testing {
namespace {

class WholeGamesTest : public ::testing::Test {
protected:
    RecordingView view;
    SeededRandom random{20261222};
    Game game{view, random};
    bool over = false;
    std::set<int> untouchedFirstBalls; // first balls that have neither moved nor been cleared

    int Colour(int cell) const { return game.Board[static_cast<std::size_t>(cell)]; }

    // Every run of five or more on the board, found by scanning whole lines.
    std::vector<std::vector<int>> Runs() const
    {
        std::vector<std::vector<int>> runs;
        const int steps[4][2] = {{0, 1}, {1, 0}, {1, 1}, {1, -1}};
        for (int row = 0; row < 9; ++row)
            for (int col = 0; col < 9; ++col)
                for (const auto& s : steps) {
                    const int colour = Colour(row * 9 + col + 1);
                    const int pr = row - s[0], pc = col - s[1];
                    if (colour == 0 || (pr >= 0 && pr < 9 && pc >= 0 && pc < 9 && Colour(pr * 9 + pc + 1) == colour))
                        continue; // not the start of a run
                    std::vector<int> run;
                    for (int r = row, c = col; r >= 0 && r < 9 && c >= 0 && c < 9 && Colour(r * 9 + c + 1) == colour;
                         r += s[0], c += s[1])
                        run.push_back(r * 9 + c + 1);
                    if (run.size() >= 5)
                        runs.push_back(run);
                }
        return runs;
    }

    void CheckInvariants(const std::string& where)
    {
        SCOPED_TRACE(where);
        std::set<int> free;
        for (int i = 1; i <= game.FreeCount; ++i) {
            const int cell = game.FreeCells[static_cast<std::size_t>(i)];
            ASSERT_TRUE(cell >= 1 && cell <= 81) << cell;
            ASSERT_TRUE(free.insert(cell).second) << "twice in the free list: " << cell;
            ASSERT_EQ(Colour(cell), 0) << "free but holding a ball: " << cell;
        }
        for (int cell = 1; cell <= 81; ++cell) {
            const int colour = Colour(cell);
            ASSERT_TRUE(colour >= 0 && colour <= 7);
            if (colour == 0) {
                ASSERT_TRUE(free.count(cell)) << "empty but not free: " << cell;
            }
            const auto& shown = view.cells[static_cast<std::size_t>(cell)];
            ASSERT_EQ(shown.picture, colour ? colour : EmptyPicture) << cell;
            ASSERT_EQ(shown.draggable, colour != 0) << cell;
            if (colour) {
                ASSERT_EQ(shown.dragPicture, colour) << cell;
            }
            ASSERT_EQ(shown.enabled, !over) << cell;
        }
        for (int k = 1; k <= 3; ++k)
            ASSERT_EQ(view.previews[static_cast<std::size_t>(k)], game.NextColours[static_cast<std::size_t>(k)]);
        ASSERT_EQ(view.panels[2], NumberText(game.Score));
        for (const auto& run : Runs())
            for (int cell : run)
                ASSERT_TRUE(untouchedFirstBalls.count(cell)) << "a run of " << run.size() << " stayed at " << cell;
    }
};

// Random legal and illegal moves through the drop handler keep the free list, the view and the board in step, until the board is full.
TEST_F(WholeGamesTest, RandomMovesKeepTheInvariants)
{
    std::mt19937 moves(7);
    int gameOvers = 0;
    game.GameOver = [&] { ++gameOvers; };
    int finished = 0, totalMoves = 0;

    for (int g = 0; g < 300; ++g) {
        game.NewGame();
        over = false;
        untouchedFirstBalls.clear();
        for (int cell = 1; cell <= 81; ++cell)
            if (Colour(cell))
                untouchedFirstBalls.insert(cell);
        CheckInvariants("new game " + std::to_string(g));

        for (int move = 0; move < 2000 && !over; ++move) {
            std::vector<int> balls;
            for (int cell = 1; cell <= 81; ++cell)
                if (Colour(cell))
                    balls.push_back(cell);
            const int source = balls[moves() % balls.size()];
            // Mostly reachable empty cells, sometimes any cell at all.
            int target = 1 + static_cast<int>(moves() % 81);
            if (moves() % 4 != 0) {
                std::vector<int> reachable;
                for (int cell = 1; cell <= 81; ++cell)
                    if (Colour(cell) == 0 && game.Putanja(static_cast<std::int16_t>(source), static_cast<std::int16_t>(cell)))
                        reachable.push_back(cell);
                if (!reachable.empty())
                    target = reachable[moves() % reachable.size()];
            }
            const bool legal = Colour(target) == 0 &&
                               game.Putanja(static_cast<std::int16_t>(source), static_cast<std::int16_t>(target));
            const auto scoreBefore = game.Score;
            const int oversBefore = gameOvers;

            game.LiftPending = false;
            game.Image2_DragDrop(static_cast<std::int16_t>(target), static_cast<std::int16_t>(source));
            ++totalMoves;

            if (legal) {
                untouchedFirstBalls.erase(source);
            }
            for (auto it = untouchedFirstBalls.begin(); it != untouchedFirstBalls.end();)
                it = Colour(*it) ? std::next(it) : untouchedFirstBalls.erase(it);

            ASSERT_GE(game.Score, scoreBefore);
            ASSERT_TRUE(game.LiftPending);
            ASSERT_EQ(view.panels[3], NumberText(game.FreeCount));
            ASSERT_EQ(gameOvers - oversBefore, game.FreeCount == 0 && legal ? 1 : 0);
            over = game.FreeCount == 0;
            CheckInvariants("game " + std::to_string(g) + " move " + std::to_string(move));
            if (HasFatalFailure())
                return;
        }
        finished += over;
    }
    EXPECT_GT(finished, 250); // random play fills the board quickly; nearly every game must end
    EXPECT_GT(totalMoves, 10000);
}

} // namespace
} // namespace orbenza::testing
