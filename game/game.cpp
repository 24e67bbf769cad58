// SPDX-License-Identifier: MIT
// game.cpp: starting a game, runs and their removal, the path search, the next balls and the move.
#include "game.h"

#include <algorithm>
#include <utility>

namespace orbenza {

namespace {

constexpr std::int16_t Cells = 81;

// Whether n numbers a cell of the board. Every cell number the rules are
// handed is checked with it before it indexes a table.
constexpr bool IsCell(int n)
{
    return n >= 1 && n <= Cells;
}

// Panels of the status bar.
constexpr int ScorePanel = 2;
constexpr int FreePanel = 3;

// The four directions of a run, in the order they are measured and cleared.
// A walk steps by `step` forward and by -`step` backward; the diagonal walks
// must not step off the last column going right nor off the first going left,
// which is tested on the cell the walk steps from.
enum class Edge { None, Row, Diagonal, AntiDiagonal };

// Which of the game's run lengths a direction counts in.
using RunLength = std::int16_t Game::*;

struct Direction {
    int step;
    Edge edge;
    RunLength run;
};

constexpr Direction Directions[] = {
    {9, Edge::None, &Game::VertRun},
    {1, Edge::Row, &Game::HorzRun},
    {10, Edge::Diagonal, &Game::DiagRun},
    {8, Edge::AntiDiagonal, &Game::AntiDiagRun},
};

// Calls visit(i) for each cell of the run through `cell` in one direction,
// forward walk first, until the first cell of another colour. Returns
// nothing; the caller counts or clears. `board` is read after each visit, so
// a visit that clears cells must not clear cells the walk has yet to read
// (clearing only ever empties visited cells, so it never does).
template <typename Visit>
void WalkRun(const std::array<std::int16_t, 82>& board, int cell, const Direction& d, Visit&& visit)
{
    const int colour = board[static_cast<std::size_t>(cell)];
    const int row = (cell - 1) / 9;
    const int rowFirst = 9 * row + 1;
    const int rowLast = 9 * row + 9;

    // Forward.
    for (int i = cell + d.step;; i += d.step) {
        if (d.edge == Edge::Row ? i > rowLast : i > Cells)
            break;
        if (d.edge == Edge::Diagonal && (i - 10) % 9 == 0)
            break; // stepping from the last column
        if (d.edge == Edge::AntiDiagonal && (i - 8) % 9 == 1)
            break; // stepping from the first column
        if (board[static_cast<std::size_t>(i)] != colour)
            break;
        visit(i);
    }
    // Backward.
    for (int i = cell - d.step;; i -= d.step) {
        if (d.edge == Edge::Row ? i < rowFirst : i < 1)
            break;
        if (d.edge == Edge::Diagonal && (i + 10) % 9 == 1)
            break; // stepping from the first column
        if (d.edge == Edge::AntiDiagonal && (i + 8) % 9 == 0)
            break; // stepping from the last column
        if (board[static_cast<std::size_t>(i)] != colour)
            break;
        visit(i);
    }
}

bool AnyRun(const Game& g)
{
    return g.VertRun >= 5 || g.HorzRun >= 5 || g.DiagRun >= 5 || g.AntiDiagRun >= 5;
}

} // namespace

std::string NumberText(long long value)
{
    std::string text = std::to_string(value);
    if (value >= 0)
        text.insert(text.begin(), ' ');
    return text;
}

std::int32_t LadderPoints(int total)
{
    // A move that clears more balls never scores less than one that clears
    // fewer: totals from 25 up keep the top multiplier.
    int multiplier = 0;
    if (total >= 20)
        multiplier = 10;
    else if (total >= 15)
        multiplier = 8;
    else if (total >= 10)
        multiplier = 6;
    else if (total == 9)
        multiplier = 4;
    else if (total >= 5)
        multiplier = 2;
    return multiplier * total;
}

Game::Game(BoardView& view, RandomSource& random) : View(view), Random(random) {}

int Game::DrawInt(int n)
{
    return DrawToRange(Random.Draw(), n);
}

void Game::NewGame()
{
    Score = 0;
    FreeCount = Cells;
    VertRun = HorzRun = DiagRun = AntiDiagRun = 0;
    LiftPending = true;

    Random.Reseed();

    for (std::int16_t i = 1; i <= Cells; ++i) {
        FreeCells[i] = i;
        Board[i] = 0;
    }
    ShuffleFreeCells();

    for (int cell = 1; cell <= Cells; ++cell) {
        View.ShowEmpty(cell);
        View.SetCellEnabled(cell, true);
    }

    // The first five balls are never tested for runs.
    for (int i = 1; i <= 5; ++i) {
        const auto colour = static_cast<std::int16_t>(DrawInt(7));
        const std::int16_t cell = FreeCells[i];
        View.ShowBall(cell, colour);
        Board[cell] = colour;
        FreeCells[i] = FreeCells[FreeCount];
        --FreeCount;
    }

    for (int k = 1; k <= 3; ++k) {
        const auto colour = static_cast<std::int16_t>(DrawInt(7));
        View.ShowPreview(k, colour);
        NextColours[k] = colour;
    }

    View.SetPanelText(ScorePanel, NumberText(Score));
}

void Game::ReplaceFreeCell(std::int16_t from, std::int16_t to)
{
    if (!IsCell(from) || !IsCell(to))
        return; // a number that is no cell would enter the free list
    const std::int16_t bound = FreeCount;
    for (std::int16_t i = 1; i <= bound; ++i)
        if (FreeCells[i] == to)
            FreeCells[i] = from;
}

void Game::ShuffleFreeCells()
{
    // Each position is exchanged with one drawn from the whole range, not
    // from i..n; the order of the next balls depends on exactly this.
    const std::int16_t n = FreeCount;
    for (std::int16_t i = 1; i <= n; ++i) {
        const int j = DrawInt(n);
        std::swap(FreeCells[i], FreeCells[static_cast<std::size_t>(j)]);
    }
}

void Game::LockBoard()
{
    for (int cell = 1; cell <= Cells; ++cell)
        View.SetCellEnabled(cell, false);
}

void Game::CheckLines(std::int16_t cell, bool byPlayer)
{
    if (!IsCell(cell) || Board[cell] == 0) [[unlikely]] {
        // No ball, no run: a walk through empty cells would hand them to
        // the free list a second time.
        VertRun = HorzRun = DiagRun = AntiDiagRun = 0;
        return;
    }
    for (const Direction& d : Directions) {
        int length = 1; // the cell itself
        WalkRun(Board, cell, d, [&length](int) { ++length; });
        this->*d.run = static_cast<std::int16_t>(length < 5 ? 0 : length);
    }
    const int total = VertRun + HorzRun + DiagRun + AntiDiagRun;

    RemoveRuns(cell);

    if (byPlayer && total >= 5) {
        Score += LadderPoints(total);
        View.SetPanelText(ScorePanel, NumberText(Score));
    }
}

void Game::ClearCell(std::int16_t cell)
{
    View.ShowEmpty(cell);
    Board[cell] = 0;
    ++FreeCount;
    FreeCells[static_cast<std::size_t>(FreeCount)] = cell;
}

void Game::RemoveLines(std::int16_t cell)
{
    if (IsCell(cell) && Board[cell] != 0)
        RemoveRuns(cell);
}

void Game::RemoveRuns(std::int16_t cell)
{
    if (!AnyRun(*this))
        return;
    // The walks compare with the given cell's colour, so that cell is
    // cleared last.
    for (const Direction& d : Directions) {
        if (this->*d.run > 4)
            WalkRun(Board, cell, d, [this](int i) { ClearCell(static_cast<std::int16_t>(i)); });
    }
    ClearCell(cell);
    ShuffleFreeCells();
}

bool Game::Putanja(std::int16_t Iz, std::int16_t U) const
{
    // Breadth-first flood in waves. Blocked starts as a copy of the board, so
    // balls (the one on Iz included) are never entered; a reached cell is
    // marked 1 and enters the next wave once.
    if (!IsCell(Iz) || !IsCell(U)) [[unlikely]]
        return false;
    std::array<std::int16_t, 82> Blocked = Board;
    std::array<std::int16_t, 82> Frontier{};
    std::array<std::int16_t, 82> NextFrontier{};
    int FrontierCount = 1;
    Frontier[1] = Iz;

    const auto isNeighbour = [](int i, int u) {
        return ((i - 1) % 9 != 0 && u == i - 1) || (i % 9 != 0 && u == i + 1) || (i <= 72 && u == i + 9)
               || (i >= 10 && u == i - 9);
    };

    while (true) {
        int NextCount = 0;
        for (int k = 1; k <= FrontierCount; ++k) {
            const int i = Frontier[static_cast<std::size_t>(k)];
            if (isNeighbour(i, U))
                return true;
            const auto reach = [&](int n) {
                if (Blocked[static_cast<std::size_t>(n)] == 0) {
                    NextFrontier[static_cast<std::size_t>(++NextCount)] = static_cast<std::int16_t>(n);
                    Blocked[static_cast<std::size_t>(n)] = 1;
                }
            };
            if ((i - 1) % 9 != 0)
                reach(i - 1); // left
            if (i % 9 != 0)
                reach(i + 1); // right
            if (i <= 72)
                reach(i + 9); // down
            if (i >= 10)
                reach(i - 9); // up
        }
        if (NextCount == 0)
            return false;
        std::copy_n(NextFrontier.begin() + 1, NextCount, Frontier.begin() + 1);
        FrontierCount = NextCount;
    }
}

void Game::PlaceNextBalls()
{
    Random.Reseed();

    // Fixed here: cells freed by a run below do not bring in a fourth ball.
    const int n = FreeCount < 3 ? FreeCount : 3;
    for (int i = 1; i <= n; ++i) {
        // With fewer free cells than balls, position i may lie above
        // FreeCount; it still holds the last free cell, copied down by the
        // step below and never cleared.
        const std::int16_t cell = FreeCells[static_cast<std::size_t>(i)];
        View.ShowBall(cell, NextColours[i]);
        Board[cell] = NextColours[i];
        FreeCells[static_cast<std::size_t>(i)] = FreeCells[static_cast<std::size_t>(FreeCount)];
        --FreeCount;
        CheckLines(cell, false);
    }

    for (int k = 1; k <= 3; ++k) {
        const auto colour = static_cast<std::int16_t>(DrawInt(7));
        View.ShowPreview(k, colour);
        NextColours[k] = colour;
    }

    if (FreeCount == 0) {
        if (GameOver)
            GameOver();
        LockBoard();
    }
}

void Game::Image2_DragDrop(std::int16_t Index, std::int16_t Source)
{
    const std::int16_t t = Index;
    const std::int16_t s = Source;

    // Only a drag that began on a ball can move anything. A drop naming
    // another source, or a target off the board, is refused like a move
    // with no path; only a ball that is really there is put back.
    const bool ball = IsCell(s) && Board[s] != 0;
    if (!ball || !IsCell(t) || Board[t] != 0 || !Putanja(s, t)) {
        if (ball)
            View.PutBackBall(s);
    } else {
        const std::int16_t colour = Board[s];
        View.ShowBall(t, colour);
        Board[t] = colour;
        Board[s] = 0;
        ReplaceFreeCell(s, t);
        View.ShowEmpty(s);

        CheckLines(t, true);
        if (AnyRun(*this))
            VertRun = HorzRun = DiagRun = AntiDiagRun = 0;
        else
            PlaceNextBalls();
    }

    View.SetPanelText(FreePanel, NumberText(FreeCount));
    LiftPending = true;
}

} // namespace orbenza
