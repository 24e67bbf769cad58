// SPDX-License-Identifier: MIT
// score_table.h: the table of the fifteen best games and its file "Results.obz".
#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <stdexcept>

namespace orbenza {

// One finished game. Name always holds exactly 20 UTF-16 characters: a text
// is assigned left-aligned, blank-filled or cut after the 20th character.
// The empty entry, which every slot starts as, is 0 points and 20 NULs.
struct ScoreEntry {
    std::int32_t Points = 0;
    std::array<char16_t, 20> Name{};

    friend bool operator==(const ScoreEntry&, const ScoreEntry&) = default;
};

// Slots 0..16: 0 is never used, 1..15 are the table proper (best first after
// every RecordScore, and what the file holds), 16 is the scratch slot where a
// finished game goes before sorting and where the lowest entry ends.
using ScoreTable = std::array<ScoreEntry, 17>;

inline constexpr int ScoreSlots = 15;
inline constexpr int RecordSize = 24; // 4 bytes points (LE), 20 bytes name
inline const char* const ScoreFileName = "Results.obz";

// What was being done to the score file when it failed.
enum class ScoreStep {
    Read,   // reading the table, or the old file's tail during a save
    Create, // creating the missing file at the first start
    Write,  // writing the new file (or refusing to replace what is no file)
};

// The score file could not be opened, read, created or written. The file
// and the table are as they were before the failed call.
// Copyable, as the language asks of anything thrown.
class ScoreFileError : public std::runtime_error { // clazy:exclude=copyable-polymorphic
public:
    ScoreFileError(const QString& fileName, const QString& reason, ScoreStep step);
    QString FileName;
    QString Reason; // the system's words for what went wrong
    ScoreStep Step;
};

void AssignName(ScoreEntry& entry, const QString& text);
// The name as the high-score window shows it: up to its first NUL.
QString DisplayName(const ScoreEntry& entry);

// One record of the file and back. A record is always exactly 24 bytes, one
// byte per name character in the ANSI code page (windows-1252 where the
// system has none); a character the code page lacks is written as '?'.
QByteArray EncodeRecord(const ScoreEntry& entry);
void EncodeRecord(const ScoreEntry& entry, char* record); // writes RecordSize bytes
ScoreEntry DecodeRecord(const char* record);              // reads RecordSize bytes

// Slots 1..15 from records 1..15. A missing file is created empty; a record
// not wholly present reads as an empty entry. Slot 16 is left alone. Only a
// regular file (or a link to one) is read: a folder, a FIFO, a device or a
// link that leads nowhere is refused before anything is opened.
void LoadScores(ScoreTable& table, const QString& path = QString::fromLatin1(ScoreFileName));
// Slots 1..15 as records 1..15, replacing the file atomically; whatever the
// file held after the fifteenth record is kept byte for byte, copied over in
// pieces of a fixed size, so memory does not grow with the file. What is no
// regular file is never replaced.
void SaveScores(const ScoreTable& table, const QString& path = QString::fromLatin1(ScoreFileName));
// Puts a finished game in slot 16 and sorts slots 1..16, best first, so that
// the lowest of the sixteen ends in slot 16. A game goes below every game of
// its own points. Touches no file.
void EnterScore(ScoreTable& table, std::int32_t points, const QString& name);
// Enters a finished game: reloads the table from the file, enters the game as
// EnterScore does and saves. On failure the table is unchanged.
void RecordScore(ScoreTable& table, std::int32_t points, const QString& name,
                 const QString& path = QString::fromLatin1(ScoreFileName));

} // namespace orbenza
