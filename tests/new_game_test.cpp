// SPDX-License-Identifier: MIT
// new_game_test.cpp: starting a game from any state.
#include "game_fixture.h"

namespace orbenza::testing {
namespace {

using NewGameTest = GameFixture;

// With all-zero draws the shuffle rotates the list and all balls and previews are colour 1.
TEST_F(NewGameTest, AllZeroDraws)
{
    view.panels[3] = "Free Fields";
    game.NewGame();

    EXPECT_EQ(view.calls("ShowBall"), (std::vector<std::string>{"ShowBall 81 1", "ShowBall 1 1", "ShowBall 2 1",
                                                                "ShowBall 3 1", "ShowBall 4 1"}));
    EXPECT_EQ(BallCells(), (std::vector<int>{1, 2, 3, 4, 81}));
    std::vector<int> expected{80, 79, 78, 77, 76};
    for (int c = 5; c <= 75; ++c)
        expected.push_back(c);
    EXPECT_EQ(FreeList(), expected);
    EXPECT_EQ(game.FreeCount, 76);
    for (int k = 1; k <= 3; ++k) {
        EXPECT_EQ(game.NextColours[static_cast<std::size_t>(k)], 1);
        EXPECT_EQ(view.previews[static_cast<std::size_t>(k)], 1);
    }
    EXPECT_EQ(view.panels[2], " 0");
    EXPECT_EQ(view.panels[3], "Free Fields"); // only a drop writes the free count
    EXPECT_TRUE(game.LiftPending);
    EXPECT_EQ(random.reseeds, 1);
    EXPECT_EQ(random.drawn, 89u); // 81 shuffle, 5 balls, 3 previews
}

// Draws are used in order: shuffle, then ball colours (ball 1 first), then previews (slot 1 first).
TEST_F(NewGameTest, DrawOrder)
{
    for (int i = 1; i <= 81; ++i)
        random.draws.push_back(DrawFor(i, 81)); // leaves the list 1..81 as it is
    for (int c : {2, 3, 4, 5, 6, 7, 1, 2})
        random.draws.push_back(DrawFor(c, 7));
    game.NewGame();

    EXPECT_EQ(view.calls("ShowBall"), (std::vector<std::string>{"ShowBall 1 2", "ShowBall 2 3", "ShowBall 3 4",
                                                                "ShowBall 4 5", "ShowBall 5 6"}));
    EXPECT_EQ(view.calls("ShowPreview"),
              (std::vector<std::string>{"ShowPreview 1 7", "ShowPreview 2 1", "ShowPreview 3 2"}));
}

// The first five balls are never tested for runs, even when they form one.
TEST_F(NewGameTest, FirstBallsAreNotTestedForRuns)
{
    for (int i = 1; i <= 81; ++i)
        random.draws.push_back(DrawFor(i, 81));
    game.NewGame(); // five balls of colour 1 on cells 1..5
    EXPECT_EQ(BallCells(), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(game.FreeCount, 76);
    EXPECT_EQ(game.Score, 0);
    EXPECT_EQ(game.HorzRun, 0);
}

// New in the middle of a game, or after it ended, leaves only the five new balls and every cell enabled.
TEST_F(NewGameTest, DropsTheGameOnTheBoard)
{
    FillExcept({1, 2, 3});
    game.Score = 500;
    view.panels[1] = "Kim";
    game.LockBoard();
    random.fallback = 0.5f;
    game.NewGame();

    int balls = 0;
    for (int cell = 1; cell <= 81; ++cell) {
        const auto& c = view.cells[static_cast<std::size_t>(cell)];
        EXPECT_TRUE(c.enabled) << cell;
        EXPECT_EQ(c.draggable, Colour(cell) != 0) << cell;
        EXPECT_EQ(c.picture, Colour(cell) ? Colour(cell) : EmptyPicture) << cell;
        balls += Colour(cell) != 0;
    }
    EXPECT_EQ(balls, 5);
    EXPECT_EQ(game.Score, 0);
    EXPECT_EQ(view.panels[2], " 0");
    EXPECT_EQ(view.panels[1], "Kim");

    // Again at once: the same reset, reseed and 89 draws.
    random.drawn = 0;
    game.NewGame();
    EXPECT_EQ(random.reseeds, 2);
    EXPECT_EQ(random.drawn, 89u);
    EXPECT_EQ(BallCells().size(), 5u);
}

} // namespace
} // namespace orbenza::testing
