// SPDX-License-Identifier: MIT
// lines_test.cpp: measuring the runs through a cell, clearing them and scoring them.
#include "game_fixture.h"

#include <algorithm>
#include <set>

namespace orbenza::testing {
namespace {

struct RunCase {
    const char* name;
    std::vector<int> balls; // cells of colour 3
    int cell;
    int vert, horz, diag, anti;
    std::vector<int> cleared;
};
// CTest's test names carry the parameter as GoogleTest prints it: the case's
// name, rather than its bytes (which hold addresses and change every build).
void PrintTo(const RunCase& c, std::ostream* os)
{
    *os << c.name;
}

class RunTest : public GameFixture, public ::testing::WithParamInterface<RunCase> {};

// Each direction is measured within its row and diagonal only, and only runs of five or more are cleared.
TEST_P(RunTest, MeasuresAndClears)
{
    const RunCase& c = GetParam();
    std::vector<std::pair<int, int>> balls;
    for (int cell : c.balls)
        balls.push_back({cell, 3});
    balls.push_back({50, 4}); // a bystander of another colour
    Lay(balls);
    const int freeBefore = game.FreeCount;

    game.CheckLines(static_cast<std::int16_t>(c.cell), false);

    EXPECT_EQ(game.VertRun, c.vert);
    EXPECT_EQ(game.HorzRun, c.horz);
    EXPECT_EQ(game.DiagRun, c.diag);
    EXPECT_EQ(game.AntiDiagRun, c.anti);
    std::set<int> cleared;
    for (int cell : c.balls)
        if (Colour(cell) == 0)
            cleared.insert(cell);
    EXPECT_EQ(cleared, std::set<int>(c.cleared.begin(), c.cleared.end()));
    EXPECT_EQ(Colour(50), 4);
    EXPECT_EQ(game.FreeCount, freeBefore + static_cast<int>(c.cleared.size()));
    EXPECT_EQ(random.drawn, c.cleared.empty() ? 0u : static_cast<std::size_t>(game.FreeCount));
    for (int cell : c.cleared)
        EXPECT_EQ(view.cells[static_cast<std::size_t>(cell)].picture, EmptyPicture) << cell;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, RunTest,
    ::testing::Values(RunCase{"Alone", {40}, 40, 0, 0, 0, 0, {}},
                      RunCase{"FourInARow", {37, 38, 39, 40}, 39, 0, 0, 0, 0, {}},
                      RunCase{"FiveInARow", Range(37, 41), 39, 0, 5, 0, 0, Range(37, 41)},
                      // 7, 8, 9 end row 0; 10, 11 begin row 1: not one run.
                      RunCase{"RowEndDoesNotJoinNextRow", Range(7, 11), 9, 0, 0, 0, 0, {}},
                      RunCase{"RowStartDoesNotJoinRowAbove", Range(7, 11), 10, 0, 0, 0, 0, {}},
                      RunCase{"FullColumn", Range(4, 76, 9), 40, 9, 0, 0, 0, Range(4, 76, 9)},
                      RunCase{"Diagonal", Range(1, 41, 10), 21, 0, 0, 5, 0, Range(1, 41, 10)},
                      RunCase{"AntiDiagonal", Range(9, 41, 8), 41, 0, 0, 0, 5, Range(9, 41, 8)},
                      // By number 9 + 10 = 19, but cell 9 is in the last column: 19 begins row 2.
                      RunCase{"DiagonalStopsAtLastColumn", {9, 19, 29, 39, 49}, 9, 0, 0, 0, 0, {}},
                      RunCase{"DiagonalStopsAtFirstColumnGoingUp", {9, 19, 29, 39, 49}, 29, 0, 0, 0, 0, {}},
                      // 10 + 8 = 18 is the end of row 1, not down-left of 10.
                      RunCase{"AntiDiagonalStopsAtFirstColumn", {10, 18, 26, 34, 42}, 10, 0, 0, 0, 0, {}},
                      RunCase{"AntiDiagonalStopsAtLastColumnGoingUp", {10, 18, 26, 34, 42}, 26, 0, 0, 0, 0, {}},
                      RunCase{"LongDiagonal", Range(1, 81, 10), 81, 0, 0, 9, 0, Range(1, 81, 10)},
                      RunCase{"CrossingRowAndColumn",
                              {37, 38, 39, 40, 41, 5, 14, 23, 32},
                              41,
                              5,
                              5,
                              0,
                              0,
                              {37, 38, 39, 40, 41, 5, 14, 23, 32}},
                      // A run of six with a different colour beyond its end.
                      RunCase{"RunEndsAtOtherColour", {46, 47, 48, 49, 51, 52}, 49, 0, 0, 0, 0, {}}),
    [](const ::testing::TestParamInfo<RunCase>& p) { return std::string(p.param.name); });

using ScoreTest = GameFixture;

// Points by the ladder: twice the length up to 8, 36 for nine, then 6, 8 and 10 times the total.
TEST(LadderTest, PointsByTotal)
{
    const std::pair<int, int> cases[] = {{0, 0},    {5, 10},   {6, 12},   {8, 16},   {9, 36},   {10, 60},  {14, 84},
                                         {15, 120}, {19, 152}, {20, 200}, {24, 240}, {25, 250}, {27, 270}, {36, 360}};
    for (auto [total, points] : cases)
        EXPECT_EQ(LadderPoints(total), points) << total;
}

// Clearing more balls never scores less than clearing fewer, all the way to four full lines.
TEST(LadderTest, NeverFallsWithTheTotal)
{
    for (int total = 6; total <= 36; ++total)
        EXPECT_GE(LadderPoints(total), LadderPoints(total - 1)) << total;
}

// A run of five made by the player scores 10 and shows the score with its leading blank.
TEST_F(ScoreTest, PlayerRunScores)
{
    Lay({{37, 2}, {38, 2}, {39, 2}, {40, 2}, {41, 2}});
    game.Score = 15;
    game.CheckLines(41, true);
    EXPECT_EQ(game.Score, 25);
    EXPECT_EQ(view.panels[2], " 25");
    EXPECT_TRUE(BallCells().empty());
    EXPECT_EQ(game.HorzRun, 5); // left for the caller to reset
}

// The same run completed by a dropped ball clears and shuffles but scores nothing.
TEST_F(ScoreTest, DroppedBallRunScoresNothing)
{
    Lay({{37, 2}, {38, 2}, {39, 2}, {40, 2}, {41, 2}});
    view.panels[2] = " 15";
    game.Score = 15;
    game.CheckLines(41, false);
    EXPECT_EQ(game.Score, 15);
    EXPECT_EQ(view.panels[2], " 15");
    EXPECT_TRUE(view.calls("SetPanelText").empty());
    EXPECT_TRUE(BallCells().empty());
    EXPECT_EQ(random.drawn, 81u);
}

// A row and a column crossing in the cell clear nine balls and count the crossing twice: 60 points.
TEST_F(ScoreTest, CrossingRunsScoreTheirTotal)
{
    Lay({{37, 6}, {38, 6}, {39, 6}, {40, 6}, {41, 6}, {5, 6}, {14, 6}, {23, 6}, {32, 6}});
    game.CheckLines(41, true);
    EXPECT_EQ(game.Score, 60);
    EXPECT_EQ(game.FreeCount, 81);
}

// Three full lines through the cell (total 27) clear all 25 balls and score with the top multiplier.
TEST_F(ScoreTest, ThreeFullLinesScoreTopMultiplier)
{
    std::vector<std::pair<int, int>> balls;
    for (int c : Range(37, 45))
        balls.push_back({c, 1});
    for (int c : Range(5, 77, 9))
        balls.push_back({c, 1});
    for (int c : Range(1, 81, 10))
        balls.push_back({c, 1});
    balls.push_back({73, 2});
    Lay(balls);
    game.CheckLines(41, true);
    EXPECT_EQ(game.VertRun + game.HorzRun + game.DiagRun + game.AntiDiagRun, 27);
    EXPECT_EQ(game.Score, 270);
    EXPECT_EQ(view.panels[2], " 270");
    EXPECT_EQ(BallCells(), std::vector<int>{73});
}

// Cleared cells join the free list in walk order (down, up, right, left, the diagonals), the cell last, before the shuffle.
TEST_F(ScoreTest, ClearedCellsJoinTheFreeListInWalkOrder)
{
    Lay({{31, 5}, {32, 5}, {33, 5}, {34, 5}, {35, 5}, {23, 5}, {41, 5}, {50, 5}, {59, 5}, {68, 5}});
    const std::vector<int> before = FreeList();
    // Draws that leave every position where it is: the shuffle of n cells draws i for position i.
    const int n = game.FreeCount + 10;
    for (int i = 1; i <= n; ++i)
        random.draws.push_back(DrawFor(i, n));
    game.CheckLines(32, false);

    std::vector<int> expected = before;
    for (int c : {41, 50, 59, 68, 23, 33, 34, 35, 31, 32})
        expected.push_back(c);
    EXPECT_EQ(FreeList(), expected);
    EXPECT_EQ(
        view.calls("ShowEmpty"),
        (std::vector<std::string>{"ShowEmpty 41", "ShowEmpty 50", "ShowEmpty 59", "ShowEmpty 68", "ShowEmpty 23",
                                  "ShowEmpty 33", "ShowEmpty 34", "ShowEmpty 35", "ShowEmpty 31", "ShowEmpty 32"}));
}

} // namespace
} // namespace orbenza::testing
