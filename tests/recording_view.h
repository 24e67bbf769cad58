// SPDX-License-Identifier: MIT
// recording_view.h: a BoardView that keeps what the window would show and a log of every call.
#pragma once

#include "board_view.h"

#include <array>
#include <string>
#include <vector>

namespace orbenza::testing {

// Picture numbers as the window uses them: 1..7 balls, 8 the empty cell.
inline constexpr int EmptyPicture = 8;

class RecordingView : public BoardView {
public:
    struct Cell {
        int picture = EmptyPicture;
        bool draggable = false;
        int dragPicture = 0; // the colour a drag of this cell would show
        bool enabled = false;
    };

    std::array<Cell, 82> cells{};
    std::array<int, 4> previews{EmptyPicture, EmptyPicture, EmptyPicture, EmptyPicture};
    std::array<std::string, 4> panels{"", "Veliki Strumpf", "Score", "Free Fields"};
    std::vector<std::string> log; // "ShowBall 12 3", "SetPanelText 2  10", ...

    void ShowBall(int cell, int colour) override
    {
        auto& c = cells[static_cast<std::size_t>(cell)];
        c.picture = colour;
        c.draggable = true;
        c.dragPicture = colour;
        record("ShowBall " + std::to_string(cell) + " " + std::to_string(colour));
    }
    void ShowEmpty(int cell) override
    {
        auto& c = cells[static_cast<std::size_t>(cell)];
        c.picture = EmptyPicture;
        c.draggable = false;
        record("ShowEmpty " + std::to_string(cell));
    }
    void ShowPreview(int slot, int colour) override
    {
        previews[static_cast<std::size_t>(slot)] = colour;
        record("ShowPreview " + std::to_string(slot) + " " + std::to_string(colour));
    }
    void SetPanelText(int panel, const std::string& text) override
    {
        panels[static_cast<std::size_t>(panel)] = text;
        record("SetPanelText " + std::to_string(panel) + " " + text);
    }
    std::string GetPanelText(int panel) const override { return panels[static_cast<std::size_t>(panel)]; }
    void SetCellEnabled(int cell, bool enabled) override
    {
        cells[static_cast<std::size_t>(cell)].enabled = enabled;
        record("SetCellEnabled " + std::to_string(cell) + (enabled ? " 1" : " 0"));
    }
    void PutBackBall(int cell) override { record("PutBackBall " + std::to_string(cell)); }

    // Calls whose text starts with `prefix`, in order.
    std::vector<std::string> calls(const std::string& prefix) const
    {
        std::vector<std::string> out;
        for (const auto& line : log)
            if (line.rfind(prefix, 0) == 0)
                out.push_back(line);
        return out;
    }

private:
    void record(std::string line) { log.push_back(std::move(line)); }
};

} // namespace orbenza::testing
