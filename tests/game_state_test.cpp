// SPDX-License-Identifier: MIT
// game_state_test.cpp: the free list procedures, the lock, the draw mapping and the number text.
#include "game_fixture.h"

#include <cmath>
#include <limits>

namespace orbenza::testing {
namespace {

using GameStateTest = GameFixture;
using ShuffleTest = GameFixture;

// A fresh game state is all zero: nothing on the board, nothing to drag.
TEST_F(GameStateTest, StartsAllZero)
{
    for (int i = 0; i <= 81; ++i) {
        EXPECT_EQ(game.Board[static_cast<std::size_t>(i)], 0);
        EXPECT_EQ(game.FreeCells[static_cast<std::size_t>(i)], 0);
    }
    EXPECT_EQ(game.FreeCount, 0);
    EXPECT_EQ(game.Score, 0);
    EXPECT_FALSE(game.LiftPending);
    EXPECT_TRUE(view.log.empty());
}

// Draws that are all 0 exchange every position with position 1: 1..n becomes n, 1, .., n-1.
TEST_F(ShuffleTest, AllZeroDrawsRotateTheList)
{
    SetFreeList({1, 2, 3, 4, 5, 6});
    game.FreeCells[7] = 99; // above FreeCount: must stay
    game.ShuffleFreeCells();
    EXPECT_EQ(FreeList(), (std::vector<int>{6, 1, 2, 3, 4, 5}));
    EXPECT_EQ(game.FreeCells[7], 99);
    EXPECT_EQ(random.drawn, 6u);
    EXPECT_EQ(random.reseeds, 0);
}

// Each position is exchanged with one drawn from the whole range, in order i = 1..n.
TEST_F(ShuffleTest, ExchangesPositionIWithTheDrawnOne)
{
    SetFreeList({10, 20, 30, 40});
    random.draws = {DrawFor(3, 4), DrawFor(1, 4), DrawFor(4, 4), DrawFor(4, 4)};
    game.ShuffleFreeCells();
    // i=1<->3: 30 20 10 40; i=2<->1: 20 30 10 40; i=3<->4: 20 30 40 10; i=4<->4.
    EXPECT_EQ(FreeList(), (std::vector<int>{20, 30, 40, 10}));
}

// An empty list draws nothing; a list of one draws once and keeps its entry.
TEST_F(ShuffleTest, EmptyAndSingleLists)
{
    SetFreeList({});
    game.ShuffleFreeCells();
    EXPECT_EQ(random.drawn, 0u);

    SetFreeList({42});
    random.fallback = 0.999f;
    game.ShuffleFreeCells();
    EXPECT_EQ(random.drawn, 1u);
    EXPECT_EQ(FreeList(), std::vector<int>{42});
}

using ReplaceFreeCellTest = GameFixture;

// Every matching entry up to FreeCount takes the freed cell; positions above are never touched.
TEST_F(ReplaceFreeCellTest, ReplacesEveryMatchWithinTheCount)
{
    SetFreeList({7, 12, 7, 30});
    game.FreeCells[5] = 12;
    game.ReplaceFreeCell(3, 7);
    EXPECT_EQ(FreeList(), (std::vector<int>{3, 12, 3, 30}));

    game.ReplaceFreeCell(4, 55); // not in the list
    EXPECT_EQ(FreeList(), (std::vector<int>{3, 12, 3, 30}));

    game.FreeCount = 1;
    game.ReplaceFreeCell(9, 12); // 12 stands at 2 and 5, both above the count now
    EXPECT_EQ(game.FreeCells[2], 12);
    EXPECT_EQ(game.FreeCells[5], 12);
    EXPECT_TRUE(view.log.empty());
}

using LockBoardTest = GameFixture;

// Locking disables every cell and changes nothing else, however often it runs.
TEST_F(LockBoardTest, DisablesEveryCellOnly)
{
    Lay({{5, 3}, {40, 7}});
    const auto board = game.Board;
    game.LockBoard();
    game.LockBoard();
    for (int cell = 1; cell <= 81; ++cell)
        EXPECT_FALSE(view.cells[static_cast<std::size_t>(cell)].enabled) << cell;
    EXPECT_EQ(view.cells[5].picture, 3);
    EXPECT_EQ(game.Board, board);
    EXPECT_EQ(view.log.size(), 162u);
    EXPECT_EQ(view.calls("SetCellEnabled").size(), 162u);
}

// Int(r * n + 1) lands in 1..n for every draw, including the float just below 1.
TEST(DrawToRangeTest, StaysWithinOneToN)
{
    const float belowOne = std::nextafter(1.0f, 0.0f);
    struct Case {
        float r;
        int n;
        int expected;
    };
    const Case cases[] = {
        {0.0f, 7, 1},
        {0.142857f, 7, 1},
        {0.142858f, 7, 2},
        {0.5f, 81, 41},
        {belowOne, 7, 7},
        {belowOne, 81, 81},
        {belowOne, 16, 16},
        {belowOne, 1, 1},
        // Foreign sources: out of range or not a number is pulled back.
        {1.0f, 7, 7},
        {-0.5f, 7, 1},
        {std::numeric_limits<float>::quiet_NaN(), 7, 1},
        {std::numeric_limits<float>::infinity(), 81, 81},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DrawToRange(c.r, c.n), c.expected) << c.r << " * " << c.n;

    // The trap mended here: in float, belowOne * 16 + 1 rounds up to 17.0, one past the
    // end of a free list of 16 cells.
    volatile float product = belowOne * 16.0f;
    EXPECT_EQ(static_cast<int>(product + 1.0f), 17);
}

// The game's generator never returns 1.0, and its draws spread over [0, 1).
TEST(ClockRandomTest, DrawsStayBelowOne)
{
    ClockRandom random;
    random.Reseed();
    float low = 1.0f, high = 0.0f;
    for (int i = 0; i < 200000; ++i) {
        const float r = random.Draw();
        ASSERT_GE(r, 0.0f);
        ASSERT_LT(r, 1.0f);
        low = std::min(low, r);
        high = std::max(high, r);
    }
    EXPECT_LT(low, 0.001f);
    EXPECT_GT(high, 0.999f);
}

// Two reseeds in a row give different sequences.
TEST(ClockRandomTest, ReseedsDiffer)
{
    ClockRandom a;
    a.Reseed();
    const float first[3] = {a.Draw(), a.Draw(), a.Draw()};
    a.Reseed();
    const float second[3] = {a.Draw(), a.Draw(), a.Draw()};
    EXPECT_FALSE(first[0] == second[0] && first[1] == second[1] && first[2] == second[2]);
}

// Numbers in the status bar carry one leading blank unless negative.
TEST(NumberTextTest, LeadingBlank)
{
    EXPECT_EQ(NumberText(0), " 0");
    EXPECT_EQ(NumberText(25), " 25");
    EXPECT_EQ(NumberText(2147483647), " 2147483647");
    EXPECT_EQ(NumberText(-5), "-5");
}

} // namespace
} // namespace orbenza::testing
