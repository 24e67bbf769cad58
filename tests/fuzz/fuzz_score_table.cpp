// SPDX-License-Identifier: MIT
// fuzz_score_table.cpp: libFuzzer target for the score table in memory: decoding records, entering a game, sorting and encoding.
//
// The same input layout as fuzz_score_file (score_checks.h), and the same
// invariants, on bytes in memory: no file is opened, so a run costs
// microseconds and the search goes deep. fuzz_score_file keeps the real file
// round trip.
#include "score_checks.h"
#include "score_table.h"

#include <QByteArrayView>

#include <array>
#include <cstdint>

namespace {

using namespace orbenza;
using namespace orbenza::fuzz;

using Records = std::array<char, TableBytes>;

Records Encode(const ScoreTable& t)
{
    Records bytes;
    for (int n = 1; n <= ScoreSlots; ++n)
        EncodeRecord(t[static_cast<std::size_t>(n)], bytes.data() + qsizetype{n - 1} * RecordSize);
    return bytes;
}

// Slots 1..15 from the records of bytes, as loading a file gives them.
void Decode(ScoreTable& t, QByteArrayView bytes)
{
    for (int n = 1; n <= ScoreSlots; ++n) {
        const QByteArrayView record = Record(bytes, n);
        t[static_cast<std::size_t>(n)] = record.isEmpty() ? ScoreEntry{} : DecodeRecord(record.data());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const Input in = Split(data, size);

    // Decoding: whole records come in as they stand, anything else is an
    // empty entry.
    ScoreTable table;
    Decode(table, in.file);
    CheckLoaded(table, in.file);

    // Entering the game: fifteen in order, nothing lost or invented, the
    // game in its place.
    const ScoreTable loaded = table;
    const ScoreEntry game = Game(in);
    EnterScore(table, in.points, in.name);
    CheckEntered(loaded, game, table);

    // Encoding: fifteen whole records; decoding them and encoding again
    // gives the same bytes, as saving and reloading the file must.
    const Records bytes = Encode(table);
    ScoreTable reloaded;
    Decode(reloaded, QByteArrayView(bytes.data(), TableBytes));
    for (std::size_t n = 2; n <= 15; ++n)
        Check(reloaded[n - 1].Points >= reloaded[n].Points, "the encoded table decodes out of order");
    Check(Encode(reloaded) == bytes, "the encoded table does not decode as it stands");
    return 0;
}
