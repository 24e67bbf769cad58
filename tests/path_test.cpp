// SPDX-License-Identifier: MIT
// path_test.cpp: whether a ball can travel to an empty cell through empty cells.
#include "game_fixture.h"
#include "game_invariants.h"

#include <random>

namespace orbenza::testing {
namespace {

class PathTest : public GameFixture {
protected:
    bool Path(int from, int to) { return game.Putanja(static_cast<std::int16_t>(from), static_cast<std::int16_t>(to)); }
};

// A target next to the ball is reached whatever else the board holds, in each of the four directions.
TEST_F(PathTest, NeighbourOnAFullBoard)
{
    const std::pair<int, int> moves[] = {{41, 40}, {41, 42}, {41, 50}, {41, 32}, {1, 2}, {1, 10}, {81, 80}, {81, 72}};
    for (auto [from, to] : moves) {
        FillExcept({to});
        EXPECT_TRUE(Path(from, to)) << from << " -> " << to;
    }
}

// The last cell of a row and the first of the next are not neighbours.
TEST_F(PathTest, RowEndAndNextRowStartAreNotNeighbours)
{
    for (int n = 9; n <= 72; n += 9) {
        FillExcept({n + 1});
        EXPECT_FALSE(Path(n, n + 1)) << n << " -> " << n + 1;
        FillExcept({n});
        EXPECT_FALSE(Path(n + 1, n)) << n + 1 << " -> " << n;
    }
}

// On a board holding only the moving ball every other cell is reachable.
TEST_F(PathTest, EmptyBoardReachesEverything)
{
    for (int from : {1, 9, 41, 73, 81}) {
        Lay({{from, 1}});
        for (int to = 1; to <= 81; ++to)
            if (to != from) {
                EXPECT_TRUE(Path(from, to)) << from << " -> " << to;
            }
    }
}

// A walled-in target, or a walled-in ball, cannot be reached; corners have two neighbours.
TEST_F(PathTest, WalledIn)
{
    Lay({{5, 1}, {2, 2}, {10, 2}}); // the empty corner 1 behind its two neighbours
    EXPECT_FALSE(Path(5, 1));
    Lay({{41, 1}, {40, 2}, {42, 2}, {32, 2}, {50, 2}});
    EXPECT_FALSE(Path(41, 1));
    Lay({{41, 1}, {40, 2}, {42, 2}, {32, 2}}); // one way out, downwards
    EXPECT_TRUE(Path(41, 1));
}

// A wall down column 4 lets a ball through its one gap, and not once the gap is filled.
TEST_F(PathTest, WallWithAGap)
{
    std::vector<std::pair<int, int>> balls{{37, 3}}; // left of the wall, row 4
    for (int row = 0; row < 9; ++row)
        if (row != 7)
            balls.push_back({row * 9 + 5, 6});
    Lay(balls);
    EXPECT_TRUE(Path(37, 9)); // top right corner, through the gap at 68
    const auto board = game.Board;
    EXPECT_TRUE(Path(37, 9));
    EXPECT_EQ(game.Board, board);
    EXPECT_TRUE(view.log.empty());

    balls.push_back({68, 6});
    Lay(balls);
    EXPECT_FALSE(Path(37, 9));
}

// The target itself is never looked at: asked for the ball's own cell, the answer is whether it can move at all.
TEST_F(PathTest, TargetContentDoesNotMatter)
{
    FillExcept({42});
    EXPECT_TRUE(Path(41, 41));
    FillExcept({});
    EXPECT_FALSE(Path(41, 41));
    FillExcept({43});
    EXPECT_TRUE(Path(41, 42)); // 42 holds a ball, but 43 beyond it is empty
}

// On random boards of every density the search agrees with a plain flood fill.
TEST_F(PathTest, AgreesWithFloodFillOnRandomBoards)
{
    std::mt19937 engine(20261222);
    for (int round = 0; round < 3000; ++round) {
        const int density = round % 10;
        std::vector<std::pair<int, int>> balls;
        for (int cell = 1; cell <= 81; ++cell)
            if (static_cast<int>(engine() % 10) < density)
                balls.push_back({cell, 1 + static_cast<int>(engine() % 7)});
        const int from = 1 + static_cast<int>(engine() % 81);
        balls.push_back({from, 1});
        Lay(balls);
        for (int to = 1; to <= 81; ++to)
            if (Colour(to) == 0) {
                ASSERT_EQ(Path(from, to), Reachable(game.Board, from, to))
                    << "round " << round << ": " << from << " -> " << to;
            }
    }
}

} // namespace
} // namespace orbenza::testing
