// SPDX-License-Identifier: MIT
// fuzz_score_file.cpp: libFuzzer target feeding arbitrary score files and names through load, entry and save, on a real file.
//
// The input's layout is in score_checks.h. Every run writes, reads and
// replaces a file, so this target is slow (the file system's time, not
// ours); fuzz_score_table runs the same checks in memory and goes deeper.
#include "score_checks.h"
#include "score_table.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>

namespace {

using namespace orbenza;
using namespace orbenza::fuzz;

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        Violation("the score file cannot be read back");
    return f.readAll();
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
        if (!f.open(QIODevice::WriteOnly) || f.write(in.file.data(), in.file.size()) != in.file.size())
            Violation("cannot lay out the score file");
    }
    const QByteArray before = in.file.toByteArray();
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
    CheckLoaded(table, before);

    // Entering the game: the file becomes fifteen records in order plus the
    // old file's bytes after the fifteenth record, and the table's sixteen
    // slots are the fifteen it read plus the new game, rearranged.
    const ScoreTable loaded = table;
    try {
        RecordScore(table, in.points, in.name, path);
    } catch (const ScoreFileError&) {
        Violation("entering a game into a plain file failed");
    }
    const QByteArray after = ReadAll(path);
    Check(after.size() == TableBytes + tail.size(), "the file is not fifteen whole records and the old tail");
    Check(after.mid(TableBytes) == tail, "the bytes after the fifteenth record changed");
    CheckEntered(loaded, Game(in), table);
    Check(HoldsTable(after, table), "the file and the table disagree");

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
    for (std::size_t n = 2; n <= 15; ++n)
        Check(reloaded[n - 1].Points >= reloaded[n].Points, "the saved file loads out of order");
    Check(HoldsTable(after, reloaded), "the saved file does not load as it stands");
    return 0;
}
