// SPDX-License-Identifier: MIT
// fuzz_rules.cpp: libFuzzer target playing games whose draws and moves come from the input, checking the rules after every move.
//
// Moves are read from the front of the input, two bytes each; draws from the
// back, one byte each (b / 256, and 255 the largest float below 1). A source
// byte below 224 picks one of the balls, 224..239 one of the empty cells and
// 240..255 a number off the board; a target byte below 128 picks one of the
// empty cells, 128..239 any cell of the board, occupied or not, and 240..255
// a number off the board. Drops from an empty cell or off the board must be
// refused like any other move that cannot be made.
// When the two ends meet the game stops; a draw asked for after that comes
// from a fixed generator. A game that ends, or has no ball left to move, is
// followed by a new one.
#include "game.h"
#include "game_invariants.h"
#include "random_source.h"
#include "recording_view.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using orbenza::Game;
using orbenza::LadderPoints;
using orbenza::NumberText;
using orbenza::testing::RecordingView;
using Board = orbenza::testing::BoardCells;
namespace inv = orbenza::testing;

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

// Numbers a forged drop may carry instead of a cell.
constexpr std::int16_t OffBoard[16] = {0,
                                       -1,
                                       82,
                                       83,
                                       100,
                                       127,
                                       128,
                                       255,
                                       256,
                                       -81,
                                       -82,
                                       1000,
                                       -1000,
                                       -32767,
                                       std::numeric_limits<std::int16_t>::min(),
                                       std::numeric_limits<std::int16_t>::max()};

void Check(const std::optional<std::string>& broken)
{
    if (broken) {
        std::fprintf(stderr, "rules invariant broken: %s\n", broken->c_str());
        std::abort();
    }
}

bool OnBoard(int cell)
{
    return cell >= 1 && cell <= 81;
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
                Check(view.cells[static_cast<std::size_t>(cell)].enabled, "the board was locked before the game ended",
                      cell);
            }
        };
    }

    void Start()
    {
        game.NewGame();
        over = false;
        gameOvers = 0;
        untouched = inv::BallsOf(game.Board);
        Check(game.Score == 0, "a new game does not start at 0 points");
        Check(game.FreeCount == 76, "a new game does not lay five balls");
        CheckState(false);
        view.log.clear();
    }

    // What must hold between any two moves. After a refused move, which
    // CheckRefusedMove has found to leave the board as it was, the board
    // still has no run that may not stay, and the scan for runs (a sixth of
    // the run time) is skipped.
    void CheckState(bool afterMove, bool boardUnchanged = false) const
    {
        Check(inv::CheckGame(game, view, over));
        if (!boardUnchanged)
            Check(inv::CheckNoRunStays(game.Board, untouched));
        if (afterMove) {
            Check(view.panels[3] == NumberText(game.FreeCount), "panel 3 does not show the free count");
            Check(game.LiftPending, "a drop left LiftPending unset");
        }
    }

    void Move(std::int16_t target, std::int16_t source)
    {
        const Board before = game.Board;
        const std::int32_t scoreBefore = game.Score;
        const auto nextBefore = game.NextColours;
        const bool accept = OnBoard(source) && OnBoard(target) && before[static_cast<std::size_t>(source)] != 0
                            && before[static_cast<std::size_t>(target)] == 0 && inv::Reachable(before, source, target);
        // Only a refused move is compared with the game before it.
        const std::optional<inv::GameSnapshot> snapshot =
            accept ? std::nullopt : std::optional<inv::GameSnapshot>(inv::GameSnapshot::Of(game));

        // What the move must clear and score, from the board it makes.
        Board moved = before;
        std::vector<int> cleared;
        int total = 0;
        if (accept) {
            moved[static_cast<std::size_t>(target)] = moved[static_cast<std::size_t>(source)];
            moved[static_cast<std::size_t>(source)] = 0;
            for (int d = 0; d < 4; ++d) {
                const std::vector<int> run = inv::RunThrough(moved, target, d);
                if (run.size() >= 5) {
                    total += static_cast<int>(run.size());
                    cleared.insert(cleared.end(), run.begin(), run.end());
                }
            }
        }

        view.log.clear();
        game.Image2_DragDrop(target, source);

        if (!accept) {
            Check(inv::CheckRefusedMove(*snapshot, game, view.log, source));
        } else {
            Check(view.log.size() >= 2
                      && view.log[0]
                             == "ShowBall " + std::to_string(target) + " "
                                    + std::to_string(before[static_cast<std::size_t>(source)])
                      && view.log[1] == "ShowEmpty " + std::to_string(source),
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
        CheckState(true, !accept);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Bytes bytes(data, size);
    Player p(bytes);
    p.Start();
    // Kept across moves: filling them afresh costs nothing, allocating them
    // every move cost a tenth of the run time.
    std::vector<std::int16_t> balls, empty;
    balls.reserve(81);
    empty.reserve(81);
    while (!bytes.Empty()) {
        balls.clear();
        empty.clear();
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
        const std::int16_t source =
            s < 224   ? balls[static_cast<std::size_t>(s) % balls.size()]
            : s < 240 ? (empty.empty() ? OffBoard[0] : empty[static_cast<std::size_t>(s) % empty.size()])
                      : OffBoard[s - 240];
        const std::int16_t target = t < 128 && !empty.empty() ? empty[static_cast<std::size_t>(t) % empty.size()]
                                    : t < 240                 ? static_cast<std::int16_t>(t % 128 % 81 + 1)
                                                              : OffBoard[t - 240];
        p.Move(target, source);
    }
    return 0;
}
