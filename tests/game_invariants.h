// SPDX-License-Identifier: MIT
// game_invariants.h: what must hold between any two moves of a game, and a plain flood fill to compare the path search with.
//
// No test framework here: each check returns the first thing it finds wrong,
// so that gtest tests, the fuzzer and plain programs all use the same checks.
#pragma once

#include "game.h"
#include "recording_view.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orbenza::testing {

using BoardCells = std::array<std::int16_t, 82>;

// The cell at (row, column), or 0 off the board.
inline int CellAt(int row, int col)
{
    return row >= 0 && row < 9 && col >= 0 && col < 9 ? 9 * row + col + 1 : 0;
}
inline int RowOf(int cell)
{
    return (cell - 1) / 9;
}
inline int ColOf(int cell)
{
    return (cell - 1) % 9;
}

// The four line directions as (row, column) steps.
inline constexpr int LineSteps[4][2] = {{1, 0}, {0, 1}, {1, 1}, {1, -1}};

// Whether a ball on `from` can travel to `to` through empty cells, stepping
// left, right, up and down. Neither the content of `from` nor that of `to`
// matters; asked for from == to, the answer is whether the ball can move at
// all. Cells outside 1..81 reach nothing.
inline bool Reachable(const BoardCells& board, int from, int to)
{
    if (from < 1 || from > 81 || to < 1 || to > 81)
        return false;
    std::array<bool, 82> seen{};
    std::vector<int> stack{from};
    seen[static_cast<std::size_t>(from)] = true;
    while (!stack.empty()) {
        const int c = stack.back();
        stack.pop_back();
        for (auto [dr, dc] : {std::pair{0, 1}, std::pair{0, -1}, std::pair{1, 0}, std::pair{-1, 0}}) {
            const int n = CellAt(RowOf(c) + dr, ColOf(c) + dc);
            if (n == to)
                return true;
            if (n != 0 && !seen[static_cast<std::size_t>(n)] && board[static_cast<std::size_t>(n)] == 0) {
                seen[static_cast<std::size_t>(n)] = true;
                stack.push_back(n);
            }
        }
    }
    return false;
}

// The cells of the run through `cell` along line direction d, `cell` first.
inline std::vector<int> RunThrough(const BoardCells& board, int cell, int d)
{
    std::vector<int> run{cell};
    const int colour = board[static_cast<std::size_t>(cell)];
    for (int sign : {1, -1})
        for (int k = 1;; ++k) {
            const int c = CellAt(RowOf(cell) + sign * k * LineSteps[d][0], ColOf(cell) + sign * k * LineSteps[d][1]);
            if (c == 0 || board[static_cast<std::size_t>(c)] != colour)
                break;
            run.push_back(c);
        }
    return run;
}

// Every run of five or more balls on the board, each whole, found by scanning
// lines from their first cell.
inline std::vector<std::vector<int>> RunsOnBoard(const BoardCells& board)
{
    std::vector<std::vector<int>> runs;
    for (int cell = 1; cell <= 81; ++cell) {
        const int colour = board[static_cast<std::size_t>(cell)];
        if (colour == 0)
            continue;
        for (const auto& step : LineSteps) {
            const int before = CellAt(RowOf(cell) - step[0], ColOf(cell) - step[1]);
            if (before != 0 && board[static_cast<std::size_t>(before)] == colour)
                continue; // not the start of its run
            const auto next = [&](int c) { return CellAt(RowOf(c) + step[0], ColOf(c) + step[1]); };
            int length = 0;
            for (int c = cell; c != 0 && board[static_cast<std::size_t>(c)] == colour; c = next(c))
                ++length;
            if (length < 5)
                continue; // most starts: measured without building a list
            std::vector<int> run;
            for (int c = cell; c != 0 && board[static_cast<std::size_t>(c)] == colour; c = next(c))
                run.push_back(c);
            runs.push_back(std::move(run));
        }
    }
    return runs;
}

namespace detail {
inline std::string AtCell(const char* what, int cell)
{
    return std::string(what) + " (cell " + std::to_string(cell) + ")";
}
} // namespace detail

// The state of the rules and of the view that shows them, between any two
// moves: the free list holds exactly the empty cells, once each; colours are
// in range; the view shows every cell, its drag state and enabled state
// (`over`: the game has ended and the board is locked), the previews and the
// score; position 0 of the board was never written.
inline std::optional<std::string> CheckGame(const Game& g, const RecordingView& view, bool over)
{
    using detail::AtCell;
    if (g.Board[0] != 0)
        return "position 0 of the board was written";
    if (g.FreeCount < 0 || g.FreeCount > 81)
        return "the free count is out of range: " + std::to_string(g.FreeCount);
    std::array<int, 82> listed{};
    for (int i = 1; i <= g.FreeCount; ++i) {
        const int c = g.FreeCells[static_cast<std::size_t>(i)];
        if (c < 1 || c > 81)
            return "a free-list entry is no cell: " + std::to_string(c);
        if (g.Board[static_cast<std::size_t>(c)] != 0)
            return AtCell("the free list holds a ball cell", c);
        if (++listed[static_cast<std::size_t>(c)] != 1)
            return AtCell("the free list holds a cell twice", c);
    }
    for (int cell = 1; cell <= 81; ++cell) {
        const int colour = g.Board[static_cast<std::size_t>(cell)];
        if (colour < 0 || colour > 7)
            return AtCell("a colour is out of range", cell);
        if (colour == 0 && listed[static_cast<std::size_t>(cell)] == 0)
            return AtCell("an empty cell is not in the free list", cell);
        const RecordingView::Cell& v = view.cells[static_cast<std::size_t>(cell)];
        if (v.picture != (colour ? colour : EmptyPicture))
            return AtCell("the view shows another picture", cell);
        if (v.draggable != (colour != 0))
            return AtCell("the view's drag state disagrees with the board", cell);
        if (colour != 0 && v.dragPicture != colour)
            return AtCell("the view drags another colour", cell);
        if (v.enabled == over)
            return AtCell(over ? "a cell is enabled after the end" : "a cell is disabled in play", cell);
    }
    for (int k = 1; k <= 3; ++k) {
        const int colour = g.NextColours[static_cast<std::size_t>(k)];
        if (colour < 1 || colour > 7)
            return "a preview colour is out of range (slot " + std::to_string(k) + ")";
        if (view.previews[static_cast<std::size_t>(k)] != colour)
            return "the view previews another colour (slot " + std::to_string(k) + ")";
    }
    if (g.Score < 0)
        return "the score went negative: " + std::to_string(g.Score);
    if (view.panels[2] != NumberText(g.Score))
        return "panel 2 does not show the score";
    return std::nullopt;
}

// No run of five or more stays on the board, except one that NewGame laid
// and nothing has touched since: `untouched` marks the cells still holding
// such a first ball. Those are never tested for runs, so a run made of them
// alone may stay; five balls make at most a run of five.
inline std::optional<std::string> CheckNoRunStays(const BoardCells& board, const std::array<bool, 82>& untouched)
{
    for (const auto& run : RunsOnBoard(board)) {
        if (run.size() > 5)
            return detail::AtCell("a run longer than five stayed on the board", run.front());
        for (int c : run)
            if (!untouched[static_cast<std::size_t>(c)])
                return detail::AtCell("a run of five stayed on the board", c);
    }
    return std::nullopt;
}

// The cells of a new game's first balls, for CheckNoRunStays.
inline std::array<bool, 82> BallsOf(const BoardCells& board)
{
    std::array<bool, 82> balls{};
    for (int cell = 1; cell <= 81; ++cell)
        balls[static_cast<std::size_t>(cell)] = board[static_cast<std::size_t>(cell)] != 0;
    return balls;
}

// What a refused move leaves behind: everything as it was, and in the view
// only the ball put back on its cell (when the source is a ball cell) and
// panel 3 rewritten with the unchanged free count. `log` is the view's log
// of the move alone.
struct GameSnapshot {
    BoardCells Board;
    std::vector<std::int16_t> Free; // positions 1..FreeCount, in order
    std::int32_t Score;
    std::array<std::int16_t, 4> Next;

    static GameSnapshot Of(const Game& g)
    {
        return {g.Board, std::vector<std::int16_t>(g.FreeCells.begin() + 1, g.FreeCells.begin() + 1 + g.FreeCount),
                g.Score, g.NextColours};
    }
    bool operator==(const GameSnapshot&) const = default;
};

inline std::vector<std::string> RefusedMoveLog(const GameSnapshot& before, int source)
{
    std::vector<std::string> log;
    if (source >= 1 && source <= 81 && before.Board[static_cast<std::size_t>(source)] != 0)
        log.push_back("PutBackBall " + std::to_string(source));
    log.push_back("SetPanelText 3 " + NumberText(static_cast<long long>(before.Free.size())));
    return log;
}

inline std::optional<std::string> CheckRefusedMove(const GameSnapshot& before, const Game& after,
                                                   const std::vector<std::string>& log, int source)
{
    const GameSnapshot now = GameSnapshot::Of(after);
    if (now.Board != before.Board)
        return "a refused move changed the board";
    if (now.Free != before.Free)
        return "a refused move changed the free list";
    if (now.Score != before.Score || now.Next != before.Next)
        return "a refused move changed the score or the previews";
    if (log != RefusedMoveLog(before, source))
        return "a refused move showed more than the put-back ball and the free count";
    if (!after.LiftPending)
        return "a refused move left LiftPending unset";
    return std::nullopt;
}

} // namespace orbenza::testing
