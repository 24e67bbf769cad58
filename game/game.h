// SPDX-License-Identifier: MIT
// game.h: the state of the one game on the board and every rule of play.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "board_view.h"
#include "random_source.h"

namespace orbenza {

// A cell is numbered 1..81, row by row from the top left: cell n lies in row
// (n - 1) / 9 and column (n - 1) % 9. A colour is 0 (empty) or 1..7. Every
// table is indexed from 1; position 0 exists and is never used.
//
// The rules change the fields and, in the same step, show each change through
// the BoardView. They run on the one UI thread, one handler at a time.
class Game {
public:
    Game(BoardView& view, RandomSource& random);

    // Positions 1..FreeCount hold the empty cells, each once, in random order.
    // Positions above FreeCount keep whatever was last written there: taking an
    // entry out never clears its position, and PlaceNextBalls relies on that.
    std::array<std::int16_t, 82> FreeCells{};
    std::array<std::int16_t, 82> Board{};      // colour of cell n
    std::array<std::int16_t, 4> NextColours{}; // colours of the three previewed balls
    std::int16_t FreeCount = 0;                // 0..81
    std::int32_t Score = 0;
    // True when the next drag-over of a cell must lift the dragged ball off
    // its source cell; the window's drag feedback clears it, every drop sets it.
    bool LiftPending = false;
    // Run lengths through the last tested cell, each 0 or 5..9 after CheckLines.
    std::int16_t VertRun = 0;     // steps of 9
    std::int16_t HorzRun = 0;     // steps of 1 within a row
    std::int16_t DiagRun = 0;     // steps of 10 (down-right, up-left)
    std::int16_t AntiDiagRun = 0; // steps of 8 (down-left, up-right)

    // Set by the game's owner: runs when the dropped balls fill the board,
    // before the board is locked. The owner enters Score into the score table.
    std::function<void()> GameOver;

    // The toolbar's New: drops any game in progress and starts afresh.
    void NewGame();
    // The player's move: the ball on cell Source was released over cell Index.
    // A Source that is no cell or holds no ball, or an Index that is no
    // cell, is refused like a move with no path.
    void Image2_DragDrop(std::int16_t Index, std::int16_t Source);

    // The pieces the two above are made of; public so that tests and
    // benchmarks can drive each on a board of their own. Each checks the
    // cell numbers it is handed and does nothing with one that is no cell.
    void ReplaceFreeCell(std::int16_t from, std::int16_t to);
    void ShuffleFreeCells();
    void LockBoard();
    void CheckLines(std::int16_t cell, bool byPlayer);
    void RemoveLines(std::int16_t cell);
    bool Putanja(std::int16_t Iz, std::int16_t U) const;
    void PlaceNextBalls();

private:
    int DrawInt(int n); // one draw mapped to 1..n
    void ClearCell(std::int16_t cell);
    void RemoveRuns(std::int16_t cell); // RemoveLines on a cell known to hold a ball

    BoardView& View;
    RandomSource& Random;
};

// The status bar's form of a number: decimal with one leading blank when it
// is not negative (" 0", " 25").
std::string NumberText(long long value);

// Points the ladder adds for a total of run lengths (0 or 5..36).
std::int32_t LadderPoints(int total);

} // namespace orbenza
