// SPDX-License-Identifier: MIT
// player_move_test.cpp: a ball released over a cell, refused or moved.
#include "game_fixture.h"

#include <limits>

namespace orbenza::testing {
namespace {

class PlayerMoveTest : public GameFixture {
protected:
    void SetUp() override
    {
        game.GameOver = [this] {
            ++gameOvers;
            view.log.push_back("GameOver");
        };
        game.NextColours = {0, 1, 2, 3};
        random.fallback = DrawFor(5, 7);
    }
    void Drop(int target, int source)
    {
        game.LiftPending = false; // as the drag feedback leaves it after a lift
        game.Image2_DragDrop(static_cast<std::int16_t>(target), static_cast<std::int16_t>(source));
    }
    int gameOvers = 0;
};

struct Refusal {
    const char* name;
    int target;
};
// CTest's test names carry the parameter as GoogleTest prints it: the case's
// name, rather than its bytes (which change every build).
void PrintTo(const Refusal& r, std::ostream* os)
{
    *os << r.name;
}

class RefusedMoveTest : public PlayerMoveTest, public ::testing::WithParamInterface<Refusal> {};

// A drop on the ball's own cell, on another ball, or on a cell no path reaches puts the ball back and changes nothing else.
TEST_P(RefusedMoveTest, PutsTheBallBack)
{
    // 9 ends row 0; 10 begins row 1 but is no neighbour of 9; 11 and 19 wall 10 in.
    Lay({{9, 3}, {18, 5}, {8, 5}, {11, 2}, {19, 2}, {1, 4}});
    const auto board = game.Board;
    const auto freeCells = game.FreeCells;
    const auto previews = game.NextColours;

    Drop(GetParam().target, 9);

    EXPECT_EQ(view.log, (std::vector<std::string>{"PutBackBall 9", "SetPanelText 3  75"}));
    EXPECT_EQ(game.Board, board);
    EXPECT_EQ(game.FreeCells, freeCells);
    EXPECT_EQ(game.NextColours, previews);
    EXPECT_TRUE(game.LiftPending);
    EXPECT_EQ(random.reseeds, 0);
}

INSTANTIATE_TEST_SUITE_P(Moves, RefusedMoveTest,
                         ::testing::Values(Refusal{"OwnCell", 9}, Refusal{"OtherBall", 18}, Refusal{"NextRowStart", 10},
                                           Refusal{"NoPath", 45}),
                         [](const ::testing::TestParamInfo<Refusal>& p) { return std::string(p.param.name); });

struct ForgedDrop {
    const char* name;
    int target;
    int source;
    bool putBack; // the source holds a ball, which shows again
};
void PrintTo(const ForgedDrop& d, std::ostream* os)
{
    *os << d.name;
}

class ForgedDropTest : public PlayerMoveTest, public ::testing::WithParamInterface<ForgedDrop> {};

constexpr int Min16 = std::numeric_limits<std::int16_t>::min();
constexpr int Max16 = std::numeric_limits<std::int16_t>::max();

// A drop whose source holds no ball or is no cell, or whose target is no
// cell, is refused like any move that cannot be made: nothing changes, not
// even the tables' positions past the free count, however often it comes.
TEST_P(ForgedDropTest, IsRefused)
{
    // 9 holds a ball; 12 and 13 are empty and reach each other.
    Lay({{9, 3}, {18, 5}, {8, 5}, {1, 4}});
    game.Score = 20;
    view.panels[2] = " 20";
    const auto board = game.Board;
    const auto freeCells = game.FreeCells;
    const auto previews = game.NextColours;
    std::vector<std::string> once;
    if (GetParam().putBack)
        once.push_back("PutBackBall " + std::to_string(GetParam().source));
    once.push_back("SetPanelText 3  77");

    for (int k = 0; k < 6; ++k) {
        view.log.clear();
        Drop(GetParam().target, GetParam().source);
        ASSERT_EQ(view.log, once) << "drop " << k;
        ASSERT_TRUE(game.LiftPending);
    }
    EXPECT_EQ(game.FreeCount, 77);
    EXPECT_EQ(game.Board, board);
    EXPECT_EQ(game.FreeCells, freeCells);
    EXPECT_EQ(game.Score, 20);
    EXPECT_EQ(view.panels[2], " 20");
    EXPECT_EQ(game.NextColours, previews);
    EXPECT_EQ(gameOvers, 0);
    EXPECT_EQ(random.reseeds, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Drops, ForgedDropTest,
    ::testing::Values(ForgedDrop{"EmptySourceToEmptyCell", 12, 13, false},
                      ForgedDrop{"EmptySourceToItself", 13, 13, false}, ForgedDrop{"EmptySourceToBall", 9, 13, false},
                      ForgedDrop{"SourceZero", 12, 0, false}, ForgedDrop{"SourceMinusOne", 12, -1, false},
                      ForgedDrop{"Source82", 12, 82, false}, ForgedDrop{"SourceSmallest", 12, Min16, false},
                      ForgedDrop{"SourceLargest", 12, Max16, false}, ForgedDrop{"TargetZero", 0, 9, true},
                      ForgedDrop{"TargetMinusOne", -1, 9, true}, ForgedDrop{"Target82", 82, 9, true},
                      ForgedDrop{"TargetSmallest", Min16, 9, true}, ForgedDrop{"TargetLargest", Max16, 9, true},
                      ForgedDrop{"BothOffTheBoard", 0, 82, false}),
    [](const ::testing::TestParamInfo<ForgedDrop>& p) { return std::string(p.param.name); });

// The pieces of a move, handed a number that is no cell, or a cell with no
// ball where a ball must be, read and write nothing.
TEST_F(PlayerMoveTest, PiecesIgnoreNumbersThatAreNoBallCell)
{
    // A row of five empty cells at 12..16: a walk through empty cells from
    // 14 would find a "run" and hand the empty cells to the free list again.
    Lay({{9, 3}, {1, 3}, {2, 3}, {3, 3}, {4, 3}});
    const auto board = game.Board;
    const auto freeCells = game.FreeCells;
    const auto count = game.FreeCount;
    for (int n : {0, -1, 82, Min16, Max16}) {
        SCOPED_TRACE(n);
        const auto cell = static_cast<std::int16_t>(n);
        EXPECT_FALSE(game.Putanja(cell, 12));
        EXPECT_FALSE(game.Putanja(9, cell));
        game.ReplaceFreeCell(cell, 12);
        game.ReplaceFreeCell(12, cell);
        game.VertRun = game.HorzRun = 5;
        game.CheckLines(cell, true);
        EXPECT_EQ(game.VertRun + game.HorzRun + game.DiagRun + game.AntiDiagRun, 0);
        game.HorzRun = 5;
        game.RemoveLines(cell);
    }
    game.CheckLines(14, true);
    EXPECT_EQ(game.HorzRun, 0);
    game.HorzRun = 5;
    game.RemoveLines(14);
    EXPECT_EQ(game.Board, board);
    EXPECT_EQ(game.FreeCells, freeCells);
    EXPECT_EQ(game.FreeCount, count);
    EXPECT_EQ(game.Score, 0);
    EXPECT_TRUE(view.log.empty());
}

// A move to an empty neighbour: the ball changes cells, the free list keeps its positions, the next balls drop.
TEST_F(PlayerMoveTest, MoveToANeighbour)
{
    FillExcept({42, 60, 61, 62, 70});
    const int colour = Colour(41);
    SetFreeList({60, 42, 61, 62, 70});

    Drop(42, 41);

    EXPECT_EQ(Colour(42), colour);
    ASSERT_GE(view.log.size(), 2u);
    EXPECT_EQ(view.log[0], "ShowBall 42 " + std::to_string(colour));
    EXPECT_EQ(view.log[1], "ShowEmpty 41");
    // 41 took 42's place in position 2 before the balls dropped on positions 1..3.
    EXPECT_EQ(Colour(60), 1);
    EXPECT_EQ(Colour(41), 2);
    EXPECT_EQ(Colour(61), 3);
    EXPECT_EQ(FreeList(), (std::vector<int>{70, 62}));
    EXPECT_EQ(view.calls("ShowBall").size(), 4u);
    EXPECT_EQ(game.FreeCount, 2);
    EXPECT_EQ(view.panels[3], " 2");
    EXPECT_EQ(view.log.back(), "SetPanelText 3  2");
    EXPECT_TRUE(game.LiftPending);
    EXPECT_EQ(random.reseeds, 1);
}

// A move that completes a run scores, drops no ball and leaves the run lengths at 0; the source is never part of the run.
TEST_F(PlayerMoveTest, MoveCompletesARun)
{
    // Moving 6 to 5 completes 1..5; were the source still counted, the run would be six long.
    Lay({{1, 4}, {2, 4}, {3, 4}, {4, 4}, {6, 4}, {30, 2}});
    Drop(5, 6);
    EXPECT_EQ(BallCells(), std::vector<int>{30});
    EXPECT_EQ(game.Score, 10);
    EXPECT_EQ(view.panels[2], " 10");
    EXPECT_EQ(game.FreeCount, 80);
    EXPECT_EQ(view.panels[3], " 80");
    EXPECT_EQ(game.VertRun + game.HorzRun + game.DiagRun + game.AntiDiagRun, 0);
    EXPECT_EQ(random.reseeds, 0); // no next balls
    EXPECT_EQ(game.NextColours, (std::array<std::int16_t, 4>{0, 1, 2, 3}));
}

// A move after which the dropped balls fill the board ends the game inside the drop, then shows 0 free cells.
TEST_F(PlayerMoveTest, MoveThatFillsTheBoardEndsTheGame)
{
    FillExcept({42, 60, 70});
    SetFreeList({42, 60, 70});
    Drop(42, 41);
    EXPECT_EQ(game.FreeCount, 0);
    EXPECT_EQ(gameOvers, 1);
    EXPECT_EQ(view.log.back(), "SetPanelText 3  0");
    const auto over = std::find(view.log.begin(), view.log.end(), "GameOver");
    ASSERT_NE(over, view.log.end());
    EXPECT_EQ(*(over + 1), "SetCellEnabled 1 0");
    for (int cell = 1; cell <= 81; ++cell)
        EXPECT_FALSE(view.cells[static_cast<std::size_t>(cell)].enabled);
}

} // namespace
} // namespace orbenza::testing
