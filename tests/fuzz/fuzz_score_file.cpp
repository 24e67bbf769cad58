// fuzz_score_file.cpp: libFuzzer target feeding arbitrary score files and names through load, entry and save.
//
// Input: byte 0 flags (bit 0: no file at all, as at the first start), bytes
// 1..4 the game's points (little-endian), byte 5 the name's length L in
// UTF-16 units, then 2 L bytes of name units (little-endian), then the file's
// bytes. A short input leaves the later parts empty.
#include "score_table.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <tuple>
#include <vector>

namespace {

using namespace orbenza;

constexpr qsizetype TableBytes = qsizetype{ScoreSlots} * RecordSize;

[[noreturn]] void Violation(const char* what)
{
    std::fprintf(stderr, "score file invariant broken: %s\n", what);
    std::abort();
}

void Check(bool ok, const char* what)
{
    if (!ok)
        Violation(what);
}

struct Input {
    bool noFile = false;
    std::int32_t points = 0;
    QString name;
    QByteArray file;
};

Input Split(const std::uint8_t* data, std::size_t size)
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
    for (std::size_t k = 0; k < length && at + 1 < size; ++k, at += 2)
        in.name.append(QChar(static_cast<char16_t>(data[at] | (data[at + 1] << 8))));
    if (at < size)
        in.file = QByteArray(reinterpret_cast<const char*>(data + at), static_cast<qsizetype>(size - at));
    return in;
}

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        Violation("the score file cannot be read back");
    return f.readAll();
}

bool InOrder(const ScoreTable& t)
{
    for (std::size_t n = 2; n <= 15; ++n)
        if (t[n - 1].Points < t[n].Points)
            return false;
    return true;
}

auto Key(const ScoreEntry& e) { return std::tie(e.Points, e.Name); }

std::vector<ScoreEntry> Sorted(std::vector<ScoreEntry> v)
{
    std::sort(v.begin(), v.end(), [](const ScoreEntry& a, const ScoreEntry& b) { return Key(a) < Key(b); });
    return v;
}

// Records 1..15 of `bytes` are exactly the table's slots 1..15 as written.
bool FileHoldsTable(const QByteArray& bytes, const ScoreTable& t)
{
    for (int n = 1; n <= ScoreSlots; ++n)
        if (bytes.mid(qsizetype{n - 1} * RecordSize, RecordSize) != EncodeRecord(t[static_cast<std::size_t>(n)]))
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static QTemporaryDir dir;
    if (!dir.isValid())
        Violation("no temporary folder");
    static const QString path = QDir(dir.path()).filePath(QStringLiteral("Results.obz"));

    const Input in = Split(data, size);
    QFile::remove(path);
    if (!in.noFile) {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(in.file) != in.file.size())
            Violation("cannot lay out the score file");
    }
    const QByteArray before = in.noFile ? QByteArray() : in.file;
    const QByteArray tail = before.size() > TableBytes ? before.mid(TableBytes) : QByteArray();

    // Loading: whole records come in, anything else is an empty entry, slot
    // 16 is left alone, and the file is untouched (or created empty).
    ScoreTable table;
    ScoreEntry marker;
    marker.Points = 0x5A5A5A5A;
    AssignName(marker, QStringLiteral("marker"));
    table[16] = marker;
    try {
        LoadScores(table, path);
    } catch (const ScoreFileError&) {
        Violation("loading a plain file failed");
    }
    Check(table[16] == marker, "loading touched slot 16");
    Check(ReadAll(path) == before, "loading changed the file");
    for (int n = 1; n <= ScoreSlots; ++n) {
        const qsizetype offset = qsizetype{n - 1} * RecordSize;
        const ScoreEntry& e = table[static_cast<std::size_t>(n)];
        if (offset + RecordSize <= before.size())
            Check(EncodeRecord(e) == before.mid(offset, RecordSize), "a whole record did not load as it stands");
        else
            Check(e == ScoreEntry{}, "a missing record did not load as an empty entry");
    }

    // Entering the game: the file becomes fifteen records in order plus the
    // old file's bytes after the fifteenth record, and the table's sixteen
    // slots are the fifteen it read plus the new game, rearranged.
    const ScoreTable loaded = table;
    ScoreEntry game;
    game.Points = in.points;
    AssignName(game, in.name);
    try {
        RecordScore(table, in.points, in.name, path);
    } catch (const ScoreFileError&) {
        Violation("entering a game into a plain file failed");
    }
    const QByteArray after = ReadAll(path);
    Check(after.size() == TableBytes + tail.size(), "the file is not fifteen whole records and the old tail");
    Check(after.mid(TableBytes) == tail, "the bytes after the fifteenth record changed");
    Check(InOrder(table), "slots 1..15 are out of order");
    Check(FileHoldsTable(after, table), "the file and the table disagree");
    std::vector<ScoreEntry> was(loaded.begin() + 1, loaded.begin() + 16);
    was.push_back(game);
    const std::vector<ScoreEntry> now(table.begin() + 1, table.end());
    Check(Sorted(was) == Sorted(now), "the sort lost or invented an entry");

    // Saving the same table again writes the same bytes, and loading them
    // gives records that write back the same.
    try {
        SaveScores(table, path);
    } catch (const ScoreFileError&) {
        Violation("saving into a plain file failed");
    }
    Check(ReadAll(path) == after, "saving the same table changed the file");
    ScoreTable reloaded;
    try {
        LoadScores(reloaded, path);
    } catch (const ScoreFileError&) {
        Violation("reloading failed");
    }
    Check(InOrder(reloaded), "the saved file loads out of order");
    Check(FileHoldsTable(after, reloaded), "the saved file does not load as it stands");
    return 0;
}
