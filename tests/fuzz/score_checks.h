// SPDX-License-Identifier: MIT
// score_checks.h: the input layout and the checks shared by the two score-table fuzz targets.
//
// Input: byte 0 flags (bit 0: no file at all, as at the first start), bytes
// 1..4 the game's points (little-endian), byte 5 the name's length L in
// UTF-16 units, then 2 L bytes of name units (little-endian), then the file's
// bytes. A short input leaves the later parts empty. Both targets read the
// same layout, so an input found by one means the same to the other.
#pragma once

#include "score_table.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace orbenza::fuzz {

inline constexpr qsizetype TableBytes = qsizetype{ScoreSlots} * RecordSize;

[[noreturn]] inline void Violation(const char* what)
{
    std::fprintf(stderr, "score file invariant broken: %s\n", what);
    std::abort();
}

inline void Check(bool ok, const char* what)
{
    if (!ok)
        Violation(what);
}

struct Input {
    bool noFile = false;
    std::int32_t points = 0;
    QString name;
    QByteArrayView file; // into the input; empty when noFile
};

inline Input Split(const std::uint8_t* data, std::size_t size)
{
    Input in;
    std::size_t at = 0;
    if (at < size)
        in.noFile = (data[at++] & 1u) != 0;
    std::uint32_t u = 0;
    for (int k = 0; k < 4 && at < size; ++k)
        u |= std::uint32_t{data[at++]} << (8 * k);
    in.points = static_cast<std::int32_t>(u);
    const std::size_t length = at < size ? data[at++] : 0;
    in.name.reserve(static_cast<qsizetype>(length));
    for (std::size_t k = 0; k < length && at + 1 < size; ++k, at += 2)
        in.name.append(QChar(static_cast<char16_t>(data[at] | (data[at + 1] << 8))));
    if (at < size && !in.noFile)
        in.file = QByteArrayView(data + at, static_cast<qsizetype>(size - at));
    return in;
}

// The game as the table must hold it once entered.
inline ScoreEntry Game(const Input& in)
{
    ScoreEntry game;
    game.Points = in.points;
    AssignName(game, in.name);
    return game;
}

// Record n of bytes, or an empty view when the record is not wholly there.
inline QByteArrayView Record(QByteArrayView bytes, int n)
{
    const qsizetype offset = qsizetype{n - 1} * RecordSize;
    if (offset + RecordSize > bytes.size())
        return {};
    return QByteArrayView(bytes.constData() + offset, RecordSize);
}

// The record entry writes, for comparing without a heap copy.
struct Encoded {
    explicit Encoded(const ScoreEntry& entry) { EncodeRecord(entry, bytes.data()); }
    QByteArrayView View() const { return QByteArrayView(bytes.data(), RecordSize); }
    std::array<char, RecordSize> bytes;
};

// Slots 1..15 are what records 1..15 of file hold: a whole record as it
// stands (it writes back byte for byte), anything else an empty entry.
inline void CheckLoaded(const ScoreTable& t, QByteArrayView file)
{
    for (int n = 1; n <= ScoreSlots; ++n) {
        const ScoreEntry& e = t[static_cast<std::size_t>(n)];
        const QByteArrayView record = Record(file, n);
        if (!record.isEmpty())
            Check(Encoded(e).View() == record, "a whole record did not load as it stands");
        else
            Check(e == ScoreEntry{}, "a missing record did not load as an empty entry");
    }
}

// Records 1..15 of bytes are exactly the table's slots 1..15 as written.
inline bool HoldsTable(QByteArrayView bytes, const ScoreTable& t)
{
    for (int n = 1; n <= ScoreSlots; ++n)
        if (Record(bytes, n) != Encoded(t[static_cast<std::size_t>(n)]).View())
            return false;
    return true;
}

// After entering game into the table loaded: slots 1..15 in non-increasing
// order, the sixteen slots the fifteen loaded plus the game, rearranged, and
// the game below every loaded game of its own points and above every lower
// one (in slot 16 when fifteen score at least as much).
inline void CheckEntered(const ScoreTable& loaded, const ScoreEntry& game, const ScoreTable& t)
{
    for (std::size_t n = 2; n <= 15; ++n)
        Check(t[n - 1].Points >= t[n].Points, "slots 1..15 are out of order");
    // The sixteen are the fifteen loaded and the game: each of those is
    // matched with an equal entry not matched before.
    std::array<const ScoreEntry*, 16> was;
    for (std::size_t n = 1; n <= 15; ++n)
        was[n - 1] = &loaded[n];
    was[15] = &game;
    std::array<bool, 17> matched{};
    for (const ScoreEntry* e : was) {
        std::size_t n = 1;
        while (n <= 16 && (matched[n] || t[n].Points != e->Points || t[n].Name != e->Name))
            ++n;
        Check(n <= 16, "the sort lost or invented an entry");
        matched[n] = true;
    }
    const auto atLeast = std::count_if(loaded.begin() + 1, loaded.begin() + 16,
                                       [&](const ScoreEntry& e) { return e.Points >= game.Points; });
    Check(t[static_cast<std::size_t>(atLeast) + 1] == game, "the new game is not below its equals and above the rest");
}

} // namespace orbenza::fuzz
