// fuzz_rules.cpp: libFuzzer target playing games whose draws and moves come from the input, checking the rules after every move.
//
// Moves are read from the front of the input, two bytes each; draws from the
// back, one byte each (b / 256, and 255 the largest float below 1). The
// source byte picks one of the balls; a target byte below 128 picks one of
// the empty cells, any other byte any cell of the board, occupied or not.
// When the two ends meet the game stops; a draw asked for after that comes
// from a fixed generator. A game that ends, or has no ball left to move, is
// followed by a new one.
#include "game.h"
#include "random_source.h"
#include "recording_view.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

using orbenza::Game;
using orbenza::LadderPoints;
using orbenza::NumberText;
using orbenza::testing::EmptyPicture;
using orbenza::testing::RecordingView;
using Board = std::array<std::int16_t, 82>;

[[noreturn]] void Violation(const char* what, int cell = 0)
{
    std::fprintf(stderr, "rules invariant broken: %s (cell %d)\n", what, cell);
    std::abort();
}

void Check(bool ok, const char* what, int cell = 0)
{
    if (!ok)
        Violation(what, cell);
}

class Bytes {
public:
    Bytes(const std::uint8_t* data, std::size_t size) : Data(data), Front(0), Back(size) {}
    bool Empty() const { return Front >= Back; }
    int TakeFront() { return Empty() ? -1 : Data[Front++]; }
    int TakeBack() { return Empty() ? -1 : Data[--Back]; }

private:
    const std::uint8_t* Data;
    std::size_t Front;
    std::size_t Back;
};

class BytesRandom final : public orbenza::RandomSource {
public:
    explicit BytesRandom(Bytes& bytes) : Source(bytes) {}
    void Reseed() override {}
    float Draw() override
    {
        int b = Source.TakeBack();
        if (b < 0) {
            Fallback ^= Fallback << 13;
            Fallback ^= Fallback >> 17;
            Fallback ^= Fallback << 5;
            b = static_cast<int>(Fallback & 0xFFu);
        }
        return b == 255 ? std::nextafter(1.0f, 0.0f) : static_cast<float>(b) / 256.0f;
    }

private:
    Bytes& Source;
    std::uint32_t Fallback = 2463534242u;
};

int Row(int cell) { return (cell - 1) / 9; }
int Col(int cell) { return (cell - 1) % 9; }
int At(int row, int col) { return row >= 0 && row < 9 && col >= 0 && col < 9 ? 9 * row + col + 1 : 0; }

// The four line directions as (row, column) steps.
constexpr int Lines[4][2] = {{1, 0}, {0, 1}, {1, 1}, {1, -1}};

// The cells of the run through `cell` along direction d, `cell` included.
std::vector<int> RunThrough(const Board& b, int cell, int d)
{
    std::vector<int> run{cell};
    const int colour = b[static_cast<std::size_t>(cell)];
    for (int sign : {1, -1})
        for (int k = 1;; ++k) {
            const int c = At(Row(cell) + sign * k * Lines[d][0], Col(cell) + sign * k * Lines[d][1]);
            if (c == 0 || b[static_cast<std::size_t>(c)] != colour)
                break;
            run.push_back(c);
        }
    return run;
}

bool Reachable(const Board& b, int from, int to)
{
    std::array<bool, 82> seen{};
    std::vector<int> stack{from};
    seen[static_cast<std::size_t>(from)] = true;
    while (!stack.empty()) {
        const int c = stack.back();
        stack.pop_back();
        for (auto [dr, dc] : {std::pair{0, 1}, std::pair{0, -1}, std::pair{1, 0}, std::pair{-1, 0}}) {
            const int n = At(Row(c) + dr, Col(c) + dc);
            if (n == to)
                return true;
            if (n != 0 && !seen[static_cast<std::size_t>(n)] && b[static_cast<std::size_t>(n)] == 0) {
                seen[static_cast<std::size_t>(n)] = true;
                stack.push_back(n);
            }
        }
    }
    return false;
}

struct Player {
    RecordingView view;
    Bytes& bytes;
    BytesRandom random{bytes};
    Game game{view, random};
    int gameOvers = 0;
    bool over = false;
    // Cells still holding a ball that NewGame laid, never since touched. Those
    // five are never tested for runs; every other run of five or more is
    // cleared the moment it forms.
    std::array<bool, 82> untouched{};

    explicit Player(Bytes& b) : bytes(b)
    {
        game.GameOver = [this] {
            ++gameOvers;
            Check(game.FreeCount == 0, "the game ended with free cells left");
            for (int cell = 1; cell <= 81; ++cell) {
                Check(game.Board[static_cast<std::size_t>(cell)] != 0, "the game ended with an empty cell", cell);
                Check(view.cells[static_cast<std::size_t>(cell)].enabled, "the board was locked before the game ended", cell);
            }
        };
    }

    void Start()
    {
        game.NewGame();
        over = false;
        gameOvers = 0;
        for (int cell = 1; cell <= 81; ++cell)
            untouched[static_cast<std::size_t>(cell)] = game.Board[static_cast<std::size_t>(cell)] != 0;
        Check(game.Score == 0, "a new game does not start at 0 points");
        Check(game.FreeCount == 76, "a new game does not lay five balls");
        CheckState(false);
        view.log.clear();
    }

    // What must hold between any two moves.
    void CheckState(bool afterMove) const
    {
        const Game& g = game;
        Check(g.Board[0] == 0, "position 0 of the board was written");
        Check(g.FreeCount >= 0 && g.FreeCount <= 81, "free count out of range", g.FreeCount);
        std::array<int, 82> listed{};
        for (int i = 1; i <= g.FreeCount; ++i) {
            const int c = g.FreeCells[static_cast<std::size_t>(i)];
            Check(c >= 1 && c <= 81, "a free-list entry is no cell", c);
            Check(g.Board[static_cast<std::size_t>(c)] == 0, "the free list holds a ball cell", c);
            Check(++listed[static_cast<std::size_t>(c)] == 1, "the free list holds a cell twice", c);
        }
        int empty = 0;
        for (int cell = 1; cell <= 81; ++cell) {
            const int colour = g.Board[static_cast<std::size_t>(cell)];
            Check(colour >= 0 && colour <= 7, "a colour out of range", cell);
            empty += colour == 0;
            const RecordingView::Cell& v = view.cells[static_cast<std::size_t>(cell)];
            Check(v.picture == (colour ? colour : EmptyPicture), "the view shows another picture", cell);
            Check(v.draggable == (colour != 0), "the view's drag state disagrees", cell);
            Check(colour == 0 || v.dragPicture == colour, "the view drags another colour", cell);
            Check(v.enabled == !over, over ? "a cell is enabled after the end" : "a cell is disabled in play", cell);
        }
        Check(empty == g.FreeCount, "the free list misses an empty cell", empty);
        for (int k = 1; k <= 3; ++k) {
            Check(g.NextColours[static_cast<std::size_t>(k)] >= 1 && g.NextColours[static_cast<std::size_t>(k)] <= 7,
                  "a preview colour out of range", k);
            Check(view.previews[static_cast<std::size_t>(k)] == g.NextColours[static_cast<std::size_t>(k)],
                  "the view previews another colour", k);
        }
        Check(g.Score >= 0, "the score went negative", g.Score);
        Check(view.panels[2] == NumberText(g.Score), "panel 2 does not show the score");
        if (afterMove) {
            Check(view.panels[3] == NumberText(g.FreeCount), "panel 3 does not show the free count");
            Check(g.LiftPending, "a drop left LiftPending unset");
        }
        // Any run of five or more still on the board is one NewGame laid.
        // Each run is measured from its first cell.
        for (int cell = 1; cell <= 81; ++cell) {
            const int colour = g.Board[static_cast<std::size_t>(cell)];
            if (colour == 0)
                continue;
            for (const auto& line : Lines) {
                const int before = At(Row(cell) - line[0], Col(cell) - line[1]);
                if (before != 0 && g.Board[static_cast<std::size_t>(before)] == colour)
                    continue;
                int length = 1;
                int last = cell;
                for (int c = cell;;) {
                    c = At(Row(c) + line[0], Col(c) + line[1]);
                    if (c == 0 || g.Board[static_cast<std::size_t>(c)] != colour)
                        break;
                    ++length;
                    last = c;
                }
                if (length < 5)
                    continue;
                Check(length == 5, "a run longer than five stayed on the board", cell);
                for (int c = cell; c != last; c = At(Row(c) + line[0], Col(c) + line[1]))
                    Check(untouched[static_cast<std::size_t>(c)], "a run stayed on the board", c);
                Check(untouched[static_cast<std::size_t>(last)], "a run stayed on the board", last);
            }
        }
    }

    void Move(std::int16_t target, std::int16_t source)
    {
        const Board before = game.Board;
        const std::vector<std::int16_t> freeBefore(game.FreeCells.begin() + 1,
                                                   game.FreeCells.begin() + 1 + game.FreeCount);
        const std::int32_t scoreBefore = game.Score;
        const auto nextBefore = game.NextColours;
        const bool accept = before[static_cast<std::size_t>(target)] == 0 && Reachable(before, source, target);

        // What the move must clear and score, from the board it makes.
        Board moved = before;
        std::vector<int> cleared;
        int total = 0;
        if (accept) {
            moved[static_cast<std::size_t>(target)] = moved[static_cast<std::size_t>(source)];
            moved[static_cast<std::size_t>(source)] = 0;
            for (int d = 0; d < 4; ++d) {
                const std::vector<int> run = RunThrough(moved, target, d);
                if (run.size() >= 5) {
                    total += static_cast<int>(run.size());
                    cleared.insert(cleared.end(), run.begin(), run.end());
                }
            }
        }

        view.log.clear();
        game.Image2_DragDrop(target, source);

        if (!accept) {
            Check(game.Board == before, "a refused move changed the board", target);
            Check(std::vector<std::int16_t>(game.FreeCells.begin() + 1, game.FreeCells.begin() + 1 + game.FreeCount) ==
                      freeBefore,
                  "a refused move changed the free list", target);
            Check(game.Score == scoreBefore && game.NextColours == nextBefore, "a refused move changed the game", target);
            Check(view.log == std::vector<std::string>{"PutBackBall " + std::to_string(source),
                                                       "SetPanelText 3 " + NumberText(game.FreeCount)},
                  "a refused move did more than put the ball back", target);
        } else {
            Check(view.log.size() >= 2 &&
                      view.log[0] == "ShowBall " + std::to_string(target) + " " +
                                         std::to_string(before[static_cast<std::size_t>(source)]) &&
                      view.log[1] == "ShowEmpty " + std::to_string(source),
                  "an allowed move did not start by moving the ball", target);
            untouched[static_cast<std::size_t>(source)] = false;
            untouched[static_cast<std::size_t>(target)] = false;
            if (total >= 5) {
                Board expected = moved;
                for (int c : cleared)
                    expected[static_cast<std::size_t>(c)] = 0;
                Check(game.Board == expected, "a completed run did not leave the board it should", target);
                Check(game.Score == scoreBefore + LadderPoints(total), "a completed run scored wrong", total);
                Check(game.NextColours == nextBefore, "a completed run dropped balls", target);
                Check(game.VertRun == 0 && game.HorzRun == 0 && game.DiagRun == 0 && game.AntiDiagRun == 0,
                      "the run lengths were not reset after a run", target);
            } else {
                Check(game.Score == scoreBefore, "a move that completed nothing scored", target);
            }
        }
        for (int cell = 1; cell <= 81; ++cell)
            if (game.Board[static_cast<std::size_t>(cell)] != (accept ? moved : before)[static_cast<std::size_t>(cell)])
                untouched[static_cast<std::size_t>(cell)] = false;

        Check(gameOvers <= 1, "the game ended twice");
        Check((gameOvers == 1) == (game.FreeCount == 0), "the game's end and a full board disagree", game.FreeCount);
        over = gameOvers == 1;
        CheckState(true);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Bytes bytes(data, size);
    Player p(bytes);
    p.Start();
    while (!bytes.Empty()) {
        std::vector<std::int16_t> balls, empty;
        for (std::int16_t cell = 1; cell <= 81; ++cell)
            (p.game.Board[static_cast<std::size_t>(cell)] ? balls : empty).push_back(cell);
        if (p.over || balls.empty()) {
            p.Start();
            continue;
        }
        const int s = bytes.TakeFront();
        const int t = bytes.TakeFront();
        if (s < 0 || t < 0)
            break;
        const std::int16_t source = balls[static_cast<std::size_t>(s) % balls.size()];
        const std::int16_t target = t < 128 ? empty[static_cast<std::size_t>(t) % empty.size()]
                                            : static_cast<std::int16_t>((t - 128) % 81 + 1);
        p.Move(target, source);
    }
    return 0;
}
