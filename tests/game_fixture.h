// SPDX-License-Identifier: MIT
// game_fixture.h: a game wired to a recording view and fixed draws, and ways to lay out a board.
#pragma once

#include "fixed_random.h"
#include "game.h"
#include "recording_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <utility>
#include <vector>

namespace orbenza::testing {

// A colour for every cell such that no two cells next to each other in any
// of the four directions share one (steps change the colour by 1, 2, 3 or 1
// modulo 7), so a board filled with it holds no run longer than one.
inline std::int16_t PatternColour(int cell)
{
    const int row = (cell - 1) / 9;
    const int col = (cell - 1) % 9;
    return static_cast<std::int16_t>((col + 2 * row) % 7 + 1);
}

// Cells first, first + step, .. up to last.
inline std::vector<int> Range(int first, int last, int step = 1)
{
    std::vector<int> out;
    for (int c = first; c <= last; c += step)
        out.push_back(c);
    return out;
}

class GameFixture : public ::testing::Test {
protected:
    RecordingView view;
    FixedRandom random;
    Game game{view, random};

    // Puts the given balls on an otherwise empty board, as a game in progress
    // would hold them: the free list lists the empty cells in ascending
    // order, the view shows every cell, every cell is enabled.
    void Lay(std::initializer_list<std::pair<int, int>> balls) { Lay(std::vector<std::pair<int, int>>(balls)); }
    void Lay(const std::vector<std::pair<int, int>>& balls)
    {
        game.Board.fill(0);
        for (auto [cell, colour] : balls)
            game.Board[static_cast<std::size_t>(cell)] = static_cast<std::int16_t>(colour);
        Sync();
    }

    // Fills every cell with PatternColour except `empty`, then applies `balls`.
    void FillExcept(const std::vector<int>& empty, std::initializer_list<std::pair<int, int>> balls = {})
    {
        for (int cell = 1; cell <= 81; ++cell)
            game.Board[static_cast<std::size_t>(cell)] = PatternColour(cell);
        for (int cell : empty)
            game.Board[static_cast<std::size_t>(cell)] = 0;
        for (auto [cell, colour] : balls)
            game.Board[static_cast<std::size_t>(cell)] = static_cast<std::int16_t>(colour);
        Sync();
    }

    // Sets the free list to exactly `cells`, in this order.
    void SetFreeList(const std::vector<int>& cells)
    {
        game.FreeCount = static_cast<std::int16_t>(cells.size());
        for (std::size_t i = 0; i < cells.size(); ++i)
            game.FreeCells[i + 1] = static_cast<std::int16_t>(cells[i]);
    }

    std::vector<int> FreeList() const
    {
        return std::vector<int>(game.FreeCells.begin() + 1, game.FreeCells.begin() + 1 + game.FreeCount);
    }

    std::vector<int> BallCells() const
    {
        std::vector<int> out;
        for (int cell = 1; cell <= 81; ++cell)
            if (game.Board[static_cast<std::size_t>(cell)] != 0)
                out.push_back(cell);
        return out;
    }

    int Colour(int cell) const { return game.Board[static_cast<std::size_t>(cell)]; }

private:
    void Sync()
    {
        std::vector<int> free;
        for (int cell = 1; cell <= 81; ++cell) {
            const int colour = game.Board[static_cast<std::size_t>(cell)];
            auto& c = view.cells[static_cast<std::size_t>(cell)];
            c = {colour ? colour : EmptyPicture, colour != 0, colour, true};
            if (colour == 0)
                free.push_back(cell);
        }
        SetFreeList(free);
        game.LiftPending = true;
        view.log.clear();
    }
};

} // namespace orbenza::testing
