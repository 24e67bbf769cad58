// SPDX-License-Identifier: MIT
// board_view.h: the operations through which the rules show every change on the window.
#pragma once

#include <string>

namespace orbenza {

// Realised by the main window on its cell images, preview images and status
// bar; the tests realise it with a recorder. Cells are 1..81, preview slots
// 1..3, status panels 1..3 (1 player name, 2 score, 3 free cells), colours 1..7.
// Panel texts are UTF-8.
class BoardView {
public:
    virtual ~BoardView() = default;

    // The cell shows ball picture `colour`, becomes draggable and carries the
    // drag picture of that colour.
    virtual void ShowBall(int cell, int colour) = 0;
    // The cell shows the empty picture and can no longer be dragged.
    virtual void ShowEmpty(int cell) = 0;
    // Preview slot `slot` shows the ball picture and carries the drag picture of `colour`.
    virtual void ShowPreview(int slot, int colour) = 0;
    virtual void SetPanelText(int panel, const std::string& text) = 0;
    virtual std::string GetPanelText(int panel) const = 0;
    // A disabled cell takes no mouse input: no drag starts on it, nothing drops on it.
    virtual void SetCellEnabled(int cell, bool enabled) = 0;
    // The source cell of the drag in progress shows its own ball again; it
    // stays draggable with its drag picture.
    virtual void PutBackBall(int cell) = 0;

protected:
    // Copied only as part of the class that realises it, never on its own, which would slice that class.
    BoardView() = default;
    BoardView(const BoardView&) = default;
    BoardView& operator=(const BoardView&) = default;
};

} // namespace orbenza
