// SPDX-License-Identifier: MIT
// rules_bench.cpp: Google Benchmark figures for the path search, the run check, the next balls and whole games.
#include "board_view.h"
#include "game.h"
#include "random_source.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using orbenza::BoardView;
using orbenza::ClockRandom;
using orbenza::Game;
using orbenza::RandomSource;

// A window that shows nothing, so only the rules are timed.
class NullView final : public BoardView {
public:
    void ShowBall(int, int) override {}
    void ShowEmpty(int) override {}
    void ShowPreview(int, int) override {}
    void SetPanelText(int, const std::string&) override {}
    std::string GetPanelText(int) const override { return {}; }
    void SetCellEnabled(int, bool) override {}
    void PutBackBall(int) override {}
};

// A fast generator whose sequence depends only on its seed: reseeding does
// nothing, so a game replays exactly. Draws are 24-bit fractions, like the
// game's own generator.
class FastRandom final : public RandomSource {
public:
    explicit FastRandom(std::uint64_t seed = 1) { Restart(seed); }
    void Restart(std::uint64_t seed) { State = seed * 0x9E3779B97F4A7C15ull + 1; }
    void Reseed() override {}
    float Draw() override
    {
        // splitmix64
        std::uint64_t z = (State += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        return static_cast<float>(z >> 40) * (1.0f / 16777216.0f);
    }

private:
    std::uint64_t State = 0;
};

constexpr std::int16_t Cells = 81;

int CellAt(int row, int col)
{
    return 9 * row + col + 1;
}

// A colour per cell with no two cells next to each other (in any of the
// four directions) alike, so a board filled with it holds no run at all.
std::int16_t PatternColour(int cell)
{
    const int row = (cell - 1) / 9;
    const int col = (cell - 1) % 9;
    return static_cast<std::int16_t>((col + 2 * row) % 7 + 1);
}

// Lays a board as a game in progress holds it: `Board` as given, the free
// list the empty cells in ascending order.
void Lay(Game& g, const std::array<std::int16_t, 82>& board)
{
    g.Board = board;
    g.FreeCount = 0;
    for (std::int16_t cell = 1; cell <= Cells; ++cell)
        if (g.Board[cell] == 0)
            g.FreeCells[++g.FreeCount] = cell;
}

std::array<std::int16_t, 82> BoardWith(std::initializer_list<int> balls, std::int16_t colour = 1)
{
    std::array<std::int16_t, 82> b{};
    for (int cell : balls)
        b[static_cast<std::size_t>(cell)] = colour;
    return b;
}

// A serpentine maze: rows 1, 3, 5 and 7 are walls with a single gap, at
// alternate ends, so the only way from the top left to the bottom right runs
// along every free row: the longest path a board allows.
std::array<std::int16_t, 82> Serpentine(bool closeLastGap)
{
    std::array<std::int16_t, 82> b{};
    for (int wall = 0; wall < 4; ++wall) {
        const int row = 2 * wall + 1;
        const int gap = wall % 2 == 0 ? 8 : 0;
        for (int col = 0; col < 9; ++col)
            if (col != gap || (closeLastGap && wall == 3))
                b[static_cast<std::size_t>(CellAt(row, col))] = 2;
    }
    b[1] = 1; // the ball that travels
    return b;
}

// The path search.

void BM_Putanja(benchmark::State& state, std::array<std::int16_t, 82> board, std::int16_t from, std::int16_t to,
                bool expected)
{
    NullView view;
    FastRandom random;
    Game g(view, random);
    Lay(g, board);
    if (g.Putanja(from, to) != expected) {
        state.SkipWithError("the board does not give the expected answer");
        return;
    }
    for (auto _ : state) {
        bool found = g.Putanja(from, to);
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations());
}

// A ball alone on the board, going to the far corner: the flood covers most
// of the board before it finds the target.
BENCHMARK_CAPTURE(BM_Putanja, empty_board_far_corner, BoardWith({1}), 1, 81, true);
// The far corner walled in by two balls: every other cell is flooded, in
// vain.
BENCHMARK_CAPTURE(BM_Putanja, empty_board_walled_corner, BoardWith({1, 72, 80}), 1, 81, false);
// The serpentine: one wave per step of a 48-step path.
BENCHMARK_CAPTURE(BM_Putanja, serpentine_longest_path, Serpentine(false), 1, 81, true);
// The serpentine with its last gap closed: every cell up to the wall, then no.
BENCHMARK_CAPTURE(BM_Putanja, serpentine_unreachable, Serpentine(true), 1, 81, false);
// The cheapest answer, for scale: the target next to the ball.
BENCHMARK_CAPTURE(BM_Putanja, neighbour, BoardWith({41}), 41, 42, true);

// The run check. Each iteration lays the board afresh from a copy (a few
// hundred bytes); BM_RestoreBoard times that copy alone.

struct Saved {
    std::array<std::int16_t, 82> board{};
    std::array<std::int16_t, 82> free{};
    std::int16_t freeCount = 0;
    std::array<std::int16_t, 4> next{};

    explicit Saved(const Game& g) : board(g.Board), free(g.FreeCells), freeCount(g.FreeCount), next(g.NextColours) {}
    void RestoreTo(Game& g) const
    {
        g.Board = board;
        g.FreeCells = free;
        g.FreeCount = freeCount;
        g.NextColours = next;
        g.Score = 0;
    }
};

// Four runs of nine through the centre cell 41: its column, its row and both
// diagonals, all of one colour, on an otherwise empty board. The check
// measures all four, clears 33 cells and reshuffles a free list of 81.
std::array<std::int16_t, 82> FourCrossingRuns()
{
    std::array<std::int16_t, 82> b{};
    for (int k = 0; k < 9; ++k) {
        b[static_cast<std::size_t>(CellAt(k, 4))] = 3;     // column
        b[static_cast<std::size_t>(CellAt(4, k))] = 3;     // row
        b[static_cast<std::size_t>(CellAt(k, k))] = 3;     // down-right diagonal
        b[static_cast<std::size_t>(CellAt(k, 8 - k))] = 3; // down-left diagonal
    }
    return b;
}

// A full board without any run: the common case of a ball that completes
// nothing, each walk stopping at its first step.
std::array<std::int16_t, 82> PatternBoard()
{
    std::array<std::int16_t, 82> b{};
    for (int cell = 1; cell <= Cells; ++cell)
        b[static_cast<std::size_t>(cell)] = PatternColour(cell);
    return b;
}

void BM_RestoreBoard(benchmark::State& state)
{
    NullView view;
    FastRandom random;
    Game g(view, random);
    Lay(g, FourCrossingRuns());
    const Saved saved(g);
    for (auto _ : state) {
        saved.RestoreTo(g);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_RestoreBoard);

void BM_CheckLines(benchmark::State& state, std::array<std::int16_t, 82> board, std::int16_t cell,
                   std::int16_t expectedFree)
{
    NullView view;
    FastRandom random;
    Game g(view, random);
    Lay(g, board);
    const Saved saved(g);
    g.CheckLines(cell, true);
    if (g.FreeCount != expectedFree) {
        state.SkipWithError("the check did not clear what was expected");
        return;
    }
    for (auto _ : state) {
        saved.RestoreTo(g);
        g.CheckLines(cell, true);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(BM_CheckLines, four_crossing_runs, FourCrossingRuns(), 41, 81);
BENCHMARK_CAPTURE(BM_CheckLines, no_run_full_board, PatternBoard(), 41, 0);

// The next balls: a board in mid-game (40 balls, 41 free cells) where no
// dropped ball completes anything; the same where the first ball completes a
// row of five, which clears and reshuffles; and the last three free cells,
// which end the game and lock the board.

std::array<std::int16_t, 82> MidGame()
{
    std::array<std::int16_t, 82> b = PatternBoard();
    for (int cell = 1; cell <= Cells; cell += 2)
        b[static_cast<std::size_t>(cell)] = 0; // odd cells empty: 41 free
    return b;
}

enum class Drop { Quiet, Run, Last };

void BM_PlaceNextBalls(benchmark::State& state, Drop drop, bool clockRandom)
{
    NullView view;
    FastRandom fast;
    ClockRandom clock;
    Game g(view, clockRandom ? static_cast<RandomSource&>(clock) : fast);
    std::array<std::int16_t, 82> b = MidGame();
    if (drop == Drop::Last) {
        b = PatternBoard();
        b[5] = b[41] = b[77] = 0;
    }
    Lay(g, b);
    g.NextColours = {0, 1, 2, 3};
    if (drop == Drop::Run) {
        // Row 0 holds colour 1 on cells 1..8; cell 9, empty, is the first
        // free cell, and the first ball is of colour 1.
        for (int cell = 1; cell <= 8; ++cell)
            g.Board[static_cast<std::size_t>(cell)] = 1;
        g.Board[9] = 0;
        Lay(g, g.Board);
    }
    bool over = false;
    g.GameOver = [&over] { over = true; };
    const Saved saved(g);

    g.PlaceNextBalls();
    const bool ok = drop == Drop::Quiet ? g.FreeCount == saved.freeCount - 3
                    : drop == Drop::Run ? g.FreeCount == saved.freeCount - 3 + 9
                                        : over && g.FreeCount == 0;
    if (!ok) {
        state.SkipWithError("the drop did not go as laid out");
        return;
    }
    for (auto _ : state) {
        saved.RestoreTo(g);
        g.PlaceNextBalls();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(BM_PlaceNextBalls, quiet, Drop::Quiet, false);
BENCHMARK_CAPTURE(BM_PlaceNextBalls, completes_run, Drop::Run, false);
BENCHMARK_CAPTURE(BM_PlaceNextBalls, fills_board, Drop::Last, false);
// As the game plays it: the clock-seeded generator, reseeded on every call.
BENCHMARK_CAPTURE(BM_PlaceNextBalls, quiet_clock_reseed, Drop::Quiet, true);

void BM_NewGame(benchmark::State& state)
{
    NullView view;
    FastRandom random;
    Game g(view, random);
    for (auto _ : state) {
        g.NewGame();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NewGame);

// Whole games of random legal moves. The moves are chosen once, before the
// timing, by playing each game through: a random ball and a random empty
// cell, kept when the path search allows it. The timed loop replays the
// recorded games from the same draws, so it times the game's own work only:
// NewGame and every Image2_DragDrop up to the full board.

struct RecordedGame {
    std::uint64_t seed = 0;
    std::vector<std::pair<std::int16_t, std::int16_t>> moves; // (target, source)
    std::int32_t score = 0;
    bool over = false;
};

RecordedGame PlayRandomGame(std::uint64_t seed)
{
    NullView view;
    FastRandom random(seed);
    Game g(view, random);
    RecordedGame rec;
    rec.seed = seed;
    g.GameOver = [&rec] { rec.over = true; };
    std::mt19937 chooser(static_cast<std::uint32_t>(seed));
    g.NewGame();
    while (!rec.over) {
        std::vector<std::int16_t> balls, empty;
        for (std::int16_t cell = 1; cell <= Cells; ++cell)
            (g.Board[cell] ? balls : empty).push_back(cell);
        std::vector<std::pair<std::int16_t, std::int16_t>> legal;
        for (std::int16_t s : balls)
            for (std::int16_t t : empty)
                if (g.Putanja(s, t))
                    legal.emplace_back(t, s);
        if (legal.empty())
            break; // no ball can move: the game stays open, as it would on screen
        const auto move = legal[std::uniform_int_distribution<std::size_t>(0, legal.size() - 1)(chooser)];
        g.Image2_DragDrop(move.first, move.second);
        rec.moves.push_back(move);
    }
    rec.score = g.Score;
    return rec;
}

void BM_WholeGame(benchmark::State& state)
{
    std::vector<RecordedGame> games;
    for (std::uint64_t seed = 1; seed <= 64; ++seed)
        games.push_back(PlayRandomGame(seed));

    NullView view;
    FastRandom random;
    Game g(view, random);
    bool over = false;
    g.GameOver = [&over] { over = true; };
    // Each replay must end where the recording did.
    for (const RecordedGame& rec : games) {
        random.Restart(rec.seed);
        over = false;
        g.NewGame();
        for (auto [t, s] : rec.moves)
            g.Image2_DragDrop(t, s);
        if (g.Score != rec.score || over != rec.over) {
            state.SkipWithError("a replay went differently from its recording");
            return;
        }
    }

    std::int64_t moves = 0;
    std::size_t next = 0;
    for (auto _ : state) {
        const RecordedGame& rec = games[next];
        next = (next + 1) % games.size();
        random.Restart(rec.seed);
        g.NewGame();
        for (auto [t, s] : rec.moves)
            g.Image2_DragDrop(t, s);
        benchmark::ClobberMemory();
        moves += static_cast<std::int64_t>(rec.moves.size());
    }
    std::size_t total = 0;
    for (const RecordedGame& rec : games)
        total += rec.moves.size();
    state.SetItemsProcessed(moves);
    state.counters["moves_per_game"] = static_cast<double>(total) / static_cast<double>(games.size());
    state.counters["time_per_move"] =
        benchmark::Counter(static_cast<double>(moves), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_WholeGame);

} // namespace

BENCHMARK_MAIN();
