// SPDX-License-Identifier: MIT
// score_table.cpp: the score table, its 24-byte records and the file "Results.obz".
#include "score_table.h"

#include "regular_file.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

#include <cerrno>
#include <utility>

namespace orbenza {

namespace {

constexpr int NameSize = 20;
constexpr qint64 TableBytes = qint64{ScoreSlots} * RecordSize; // 360

// The game has always stored names in the ANSI code page, one byte per
// character. Elsewhere windows-1252 stands in for it, being what the game's
// players mostly had. It is built in rather than asked of the toolkit: Qt
// reaches windows-1252 only through ICU, which would cost a megabyte and
// part of the start-up, and on a Qt built without ICU would turn every name
// into question marks.
//
// A byte the code page does not define stands for the character of the same
// number (U+0081 for 0x81), so that every byte read comes back unchanged when
// written again.
std::array<char16_t, 256> BuildDecodeTable()
{
    std::array<char16_t, 256> table{};
#ifdef Q_OS_WIN
    for (int b = 0; b < 256; ++b) {
        QStringDecoder decoder(QStringConverter::System);
        const char byte = static_cast<char>(b);
        const QString text = decoder.decode(QByteArrayView(&byte, 1));
        // A lead byte of a multi-byte code page gives no character alone.
        const bool single = decoder.isValid() && !decoder.hasError() && text.size() == 1 && !text.at(0).isSurrogate()
                            && text.at(0) != QChar::ReplacementCharacter;
        table[static_cast<std::size_t>(b)] = single ? text.at(0).unicode() : static_cast<char16_t>(b);
    }
#else
    // 0x80..0x9F; 0 marks the five bytes windows-1252 leaves undefined.
    static constexpr char16_t High[32] = {
        0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
    };
    for (int b = 0; b < 256; ++b) {
        const char16_t c = b >= 0x80 && b < 0xA0 ? High[b - 0x80] : 0;
        table[static_cast<std::size_t>(b)] = c != 0 ? c : static_cast<char16_t>(b);
    }
#endif
    return table;
}

const std::array<char16_t, 256>& DecodeTable()
{
    static const std::array<char16_t, 256> table = BuildDecodeTable();
    return table;
}

// One UTF-16 unit to one byte: the byte that reads back as that character.
// Anything else, a surrogate included (half of a character no single byte
// can hold), is written as '?'. Taking the inverse of the reading table also
// keeps a Windows code page's best-fit guesses (a plain 'a' for an 'a' with a
// macron) out of the file. Indexed by the character: 64 KiB, and one load per
// character, where a hash lookup cost more than the rest of a record.
const std::array<char, 0x10000>& EncodeTable()
{
    static const std::array<char, 0x10000> bytes = [] {
        std::array<char, 0x10000> inverse;
        inverse.fill('?');
        const auto& table = DecodeTable();
        for (int b = 255; b >= 1; --b) // the lowest byte wins should two read alike
            inverse[table[static_cast<std::size_t>(b)]] = static_cast<char>(b);
        inverse[0] = '\0';
        return inverse;
    }();
    return bytes;
}

void PutPoints(char* out, std::int32_t points)
{
    const auto u = static_cast<std::uint32_t>(points);
    for (int k = 0; k < 4; ++k)
        out[k] = static_cast<char>((u >> (8 * k)) & 0xFFu);
}

std::int32_t GetPoints(const char* in)
{
    std::uint32_t u = 0;
    for (int k = 0; k < 4; ++k)
        u |= std::uint32_t{static_cast<unsigned char>(in[k])} << (8 * k);
    return static_cast<std::int32_t>(u); // two's complement, defined since C++20
}

[[noreturn]] void Fail(const QString& path, const QString& reason, ScoreStep step)
{
    throw ScoreFileError(path, reason, step);
}

// Reads up to `count` bytes from the current position; fewer only at the end
// of the file. A read error throws.
qint64 ReadUpTo(QFile& file, char* data, qint64 count, const QString& path)
{
    qint64 have = 0;
    while (have < count) {
        const qint64 got = file.read(data + have, count - have);
        if (got < 0)
            Fail(path, file.errorString(), ScoreStep::Read);
        if (got == 0)
            break;
        have += got;
    }
    return have;
}

// The reason of a failed write. For a short write Qt has no reason of its
// own ("Unknown error"); the system's is in errno, cleared before the write.
QString WriteFailure(const QFileDevice& file)
{
    const int err = errno;
    return err != 0 ? SystemReason(err) : file.errorString();
}

void WriteAll(QSaveFile& file, const char* data, qint64 count, const QString& path)
{
    errno = 0;
    if (file.write(data, count) != count) {
        const QString reason = WriteFailure(file);
        file.cancelWriting();
        Fail(path, reason, ScoreStep::Write);
    }
}

// Only a regular file, or nothing yet, may stand where the new file goes:
// the save must never put a file in place of a device node, a FIFO or a
// folder, nor follow a link onto one.
void RefuseToReplace(const QString& path)
{
    const PathKind kind = KindOf(path);
    if (kind != PathKind::Regular && kind != PathKind::Missing)
        Fail(path, RefusalReason(kind), ScoreStep::Write);
}

// The tail beyond the table goes over in pieces of this size.
constexpr qint64 CopyChunk = qint64{64} * 1024;

} // namespace

ScoreFileError::ScoreFileError(const QString& fileName, const QString& reason, ScoreStep step)
    : std::runtime_error((fileName + QStringLiteral(": ") + reason).toStdString()), FileName(fileName), Reason(reason),
      Step(step)
{
}

void AssignName(ScoreEntry& entry, const QString& text)
{
    for (int k = 0; k < NameSize; ++k)
        entry.Name[static_cast<std::size_t>(k)] = k < text.size() ? text.at(k).unicode() : u' ';
    // A cut after the 20th unit can split a surrogate pair. Half a character
    // would be written as '?' and shown as garbage, so the name ends in a
    // blank instead, as a name one character shorter would.
    char16_t& last = entry.Name[NameSize - 1];
    if (QChar::isHighSurrogate(last))
        last = u' ';
}

QString DisplayName(const ScoreEntry& entry)
{
    qsizetype length = 0;
    while (length < NameSize && entry.Name[static_cast<std::size_t>(length)] != u'\0')
        ++length;
    return QString(reinterpret_cast<const QChar*>(entry.Name.data()), length);
}

void EncodeRecord(const ScoreEntry& entry, char* record)
{
    PutPoints(record, entry.Points);
    const auto& bytes = EncodeTable();
    for (int k = 0; k < NameSize; ++k)
        record[4 + k] = bytes[entry.Name[static_cast<std::size_t>(k)]];
}

QByteArray EncodeRecord(const ScoreEntry& entry)
{
    QByteArray record(RecordSize, Qt::Uninitialized);
    EncodeRecord(entry, record.data());
    return record;
}

ScoreEntry DecodeRecord(const char* record)
{
    ScoreEntry entry;
    entry.Points = GetPoints(record);
    const auto& table = DecodeTable();
    for (int k = 0; k < NameSize; ++k)
        entry.Name[static_cast<std::size_t>(k)] = table[static_cast<unsigned char>(record[4 + k])];
    return entry;
}

void LoadScores(ScoreTable& table, const QString& path)
{
    QByteArray data(TableBytes, '\0');
    qint64 have = 0;
    PathKind kind = KindOf(path);
    if (kind == PathKind::Missing) {
        // Created empty, as the game has always done at its first start.
        // NewOnly never follows a link and never empties a file that
        // appeared meanwhile; such a file is read instead.
        QFile created(path);
        if (!created.open(QIODevice::ReadWrite | QIODevice::NewOnly)) {
            kind = KindOf(path);
            if (kind == PathKind::Missing)
                Fail(path, created.errorString(), ScoreStep::Create);
        }
    }
    if (kind != PathKind::Missing) {
        // An existing file is only read, so a read-only one still loads.
        QFile file;
        QString reason;
        if (!OpenRegularForReading(file, path, &reason))
            Fail(path, reason, ScoreStep::Read);
        have = ReadUpTo(file, data.data(), TableBytes, path);
    }

    // Built aside and installed whole, so a failed read leaves the table be.
    std::array<ScoreEntry, ScoreSlots> loaded{};
    for (int n = 1; n <= ScoreSlots; ++n) {
        const qint64 offset = qint64{n - 1} * RecordSize;
        if (offset + RecordSize <= have)
            loaded[static_cast<std::size_t>(n - 1)] = DecodeRecord(data.constData() + offset);
        // else: a record not wholly present is an empty entry
    }
    for (int n = 1; n <= ScoreSlots; ++n)
        table[static_cast<std::size_t>(n)] = loaded[static_cast<std::size_t>(n - 1)];
}

void SaveScores(const ScoreTable& table, const QString& path)
{
    RefuseToReplace(path);

    // Whatever follows the fifteenth record belongs to someone else and goes
    // into the new file unchanged.
    QFile old;
    if (KindOf(path) != PathKind::Missing) {
        QString reason;
        if (!OpenRegularForReading(old, path, &reason))
            Fail(path, reason, ScoreStep::Read);
    }

    // Written beside the old file and renamed over it, so a crash or a full
    // disk leaves the old table rather than a torn one.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        Fail(path, file.errorString(), ScoreStep::Write);
    QByteArray records;
    records.reserve(TableBytes);
    for (int n = 1; n <= ScoreSlots; ++n)
        records.append(EncodeRecord(table[static_cast<std::size_t>(n)]));
    WriteAll(file, records.constData(), records.size(), path);

    if (old.isOpen() && old.size() > TableBytes) {
        if (!old.seek(TableBytes)) {
            const QString reason = old.errorString();
            file.cancelWriting();
            Fail(path, reason, ScoreStep::Read);
        }
        QByteArray chunk(CopyChunk, '\0');
        for (;;) {
            const qint64 got = old.read(chunk.data(), CopyChunk);
            if (got < 0) {
                const QString reason = old.errorString();
                file.cancelWriting();
                Fail(path, reason, ScoreStep::Read);
            }
            if (got == 0)
                break;
            WriteAll(file, chunk.constData(), got, path);
        }
    }
    old.close();

    // commit() renames the temporary file over the old one even when writing
    // Qt's buffer out failed, which on a full disk would replace the table
    // with a short or empty file. So the buffer is written out and checked
    // first. The path is looked at once more: the copy of a long tail takes
    // a while, and what stands there now is what the rename replaces.
    errno = 0;
    if (!file.flush()) {
        const QString reason = WriteFailure(file);
        file.cancelWriting();
        Fail(path, reason, ScoreStep::Write);
    }
    try {
        RefuseToReplace(path);
    } catch (...) {
        file.cancelWriting();
        throw;
    }
    if (!file.commit())
        Fail(path, file.errorString(), ScoreStep::Write);
}

void EnterScore(ScoreTable& table, std::int32_t points, const QString& name)
{
    AssignName(table[16], name);
    table[16].Points = points;
    // Exchange sort over slots 1..16. Strictly less only: the new game moves
    // up only past lower points, which places it below those of its own.
    for (std::size_t i = 1; i <= 15; ++i)
        for (std::size_t j = i + 1; j <= 16; ++j)
            if (table[i].Points < table[j].Points)
                std::swap(table[i], table[j]);
}

void RecordScore(ScoreTable& table, std::int32_t points, const QString& name, const QString& path)
{
    ScoreTable next = table;
    LoadScores(next, path);
    EnterScore(next, points, name);
    SaveScores(next, path);
    table = next;
}

} // namespace orbenza
