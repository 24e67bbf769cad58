// SPDX-License-Identifier: MIT
// next_balls_test.cpp: dropping the previewed balls, new previews and the end of a game.
#include "game_fixture.h"

namespace orbenza::testing {
namespace {

class NextBallsTest : public GameFixture {
protected:
    void SetUp() override
    {
        game.GameOver = [this] {
            ++gameOvers;
            view.log.push_back("GameOver");
        };
        random.fallback = DrawFor(6, 7); // new previews of colour 6
    }
    void Preview(int a, int b, int c)
    {
        game.NextColours = {0, static_cast<std::int16_t>(a), static_cast<std::int16_t>(b),
                            static_cast<std::int16_t>(c)};
    }
    int gameOvers = 0;
};

// Ten free cells: the balls take positions 1, 2 and 3, each replaced by the last entry.
TEST_F(NextBallsTest, TenFreeCells)
{
    FillExcept(Range(11, 20));
    SetFreeList(Range(11, 20));
    Preview(1, 2, 3);
    game.PlaceNextBalls();

    EXPECT_EQ(Colour(11), 1);
    EXPECT_EQ(Colour(12), 2);
    EXPECT_EQ(Colour(13), 3);
    EXPECT_EQ(view.calls("ShowBall"), (std::vector<std::string>{"ShowBall 11 1", "ShowBall 12 2", "ShowBall 13 3"}));
    EXPECT_EQ(FreeList(), (std::vector<int>{20, 19, 18, 14, 15, 16, 17}));
    EXPECT_EQ(view.calls("ShowPreview"),
              (std::vector<std::string>{"ShowPreview 1 6", "ShowPreview 2 6", "ShowPreview 3 6"}));
    EXPECT_EQ(game.NextColours[1], 6);
    EXPECT_EQ(random.reseeds, 1);
    EXPECT_EQ(random.drawn, 3u);
    EXPECT_EQ(gameOvers, 0);
    EXPECT_TRUE(view.calls("SetPanelText").empty());
}

// Four free cells leave one, the last; three fill the board and end the game.
TEST_F(NextBallsTest, FourAndThreeFreeCells)
{
    FillExcept({30, 31, 60, 61});
    SetFreeList({60, 30, 61, 31});
    Preview(1, 2, 3);
    game.PlaceNextBalls();
    EXPECT_EQ(FreeList(), std::vector<int>{31});
    EXPECT_EQ(Colour(60) * 100 + Colour(30) * 10 + Colour(61), 123);
    EXPECT_EQ(gameOvers, 0);

    FillExcept({30, 31, 60});
    SetFreeList({31, 60, 30});
    view.log.clear();
    game.PlaceNextBalls();
    EXPECT_EQ(game.FreeCount, 0);
    EXPECT_EQ(Colour(31) * 100 + Colour(60) * 10 + Colour(30), 666); // the previews drawn a moment ago
    EXPECT_EQ(gameOvers, 1);
}

// Two free cells: both get a ball, the second from position 2, which still holds its cell; slot 3 never drops.
TEST_F(NextBallsTest, TwoFreeCellsEndTheGame)
{
    FillExcept({44, 70});
    SetFreeList({70, 44});
    Preview(1, 2, 3);
    game.PlaceNextBalls();
    EXPECT_EQ(Colour(70), 1);
    EXPECT_EQ(Colour(44), 2);
    EXPECT_EQ(view.calls("ShowBall").size(), 2u);
    EXPECT_EQ(game.FreeCount, 0);

    // New previews first, then the score is recorded, then the board is locked.
    const auto& log = view.log;
    const auto over = std::find(log.begin(), log.end(), "GameOver");
    ASSERT_NE(over, log.end());
    EXPECT_EQ(std::count_if(log.begin(), over, [](const std::string& l) { return l.rfind("ShowPreview", 0) == 0; }), 3);
    EXPECT_EQ(std::count_if(over, log.end(), [](const std::string& l) { return l.rfind("SetCellEnabled", 0) == 0; }),
              81);
    for (int cell = 1; cell <= 81; ++cell)
        EXPECT_FALSE(view.cells[static_cast<std::size_t>(cell)].enabled);
}

// A dropped ball that completes a run clears it without points; the next ball takes position 2 of the reshuffled list.
TEST_F(NextBallsTest, DroppedBallCompletesARun)
{
    FillExcept({5, 70}, {{1, 4}, {2, 4}, {3, 4}, {4, 4}});
    SetFreeList({5, 70});
    Preview(4, 2, 3);
    game.Score = 40;
    // The shuffle of the six free cells leaves them in place; then the previews.
    for (int i = 1; i <= 6; ++i)
        random.draws.push_back(DrawFor(i, 6));

    game.PlaceNextBalls();

    for (int cell : {1, 2, 3, 5})
        EXPECT_EQ(Colour(cell), 0) << cell;
    // The list after the run: 70, then 4, 3, 2, 1 (walk to the left) and 5 last; ball 2 takes position 2.
    EXPECT_EQ(Colour(4), 2);
    EXPECT_EQ(FreeList(), (std::vector<int>{70, 5, 3, 2, 1}));
    EXPECT_EQ(game.Score, 40);
    EXPECT_TRUE(view.calls("SetPanelText").empty());
    EXPECT_EQ(view.calls("ShowBall").size(), 2u); // slot 3 still does not drop
    EXPECT_EQ(gameOvers, 0);
    EXPECT_EQ(random.drawn, 9u);
    EXPECT_EQ(random.reseeds, 1);
}

// A dropped ball completing a row and a column at once clears both.
TEST_F(NextBallsTest, DroppedBallCompletesTwoRuns)
{
    FillExcept({41, 80}, {{37, 6}, {38, 6}, {39, 6}, {40, 6}, {5, 6}, {14, 6}, {23, 6}, {32, 6}});
    SetFreeList({41, 80});
    Preview(6, 1, 1);
    game.PlaceNextBalls();
    for (int cell : {37, 38, 39, 40, 41, 5, 14, 23, 32})
        EXPECT_EQ(Colour(cell), 0) << cell;
    EXPECT_EQ(game.Score, 0);
    EXPECT_EQ(game.FreeCount, 9); // 80 and the nine cleared, less the second ball
}

} // namespace
} // namespace orbenza::testing
