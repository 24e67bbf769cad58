// score_table.cpp: the score table, its 24-byte records and the file "Results.obz".
#include "score_table.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>

#include <cerrno>
#include <cstring>
#include <utility>

namespace orbenza {

namespace {

constexpr int NameSize = 20;
constexpr qint64 TableBytes = qint64{ScoreSlots} * RecordSize; // 360

// The game has always stored names in the ANSI code page. Elsewhere
// windows-1252 stands in for it, being what the game's players mostly had.
QStringEncoder MakeEncoder()
{
#ifdef Q_OS_WIN
    return QStringEncoder(QStringConverter::System);
#else
    return QStringEncoder("windows-1252");
#endif
}

QStringDecoder MakeDecoder()
{
#ifdef Q_OS_WIN
    return QStringDecoder(QStringConverter::System);
#else
    return QStringDecoder("windows-1252");
#endif
}

// One UTF-16 unit to one byte. A fresh encoder per character: an encoder
// keeps its error flag once set and would hold back a high surrogate waiting
// for its partner, and the converter's own substitute (0x1A under ICU, or
// two bytes in a multi-byte code page) would break the one-byte rule.
char EncodeChar(char16_t c)
{
    if (c == u'\0')
        return '\0';
    if (QChar::isSurrogate(c))
        return '?'; // half of a character no single byte can hold
    QStringEncoder encoder = MakeEncoder();
    const QChar ch(c);
    const QByteArray bytes = encoder.encode(QStringView(&ch, 1));
    if (!encoder.isValid() || encoder.hasError() || bytes.size() != 1)
        return '?';
    return bytes.at(0);
}

// Every byte must come back as exactly one character, or a name read and
// written again would change. Where the code page gives no single character
// for a byte (an undefined byte, or a lead byte of a multi-byte page) the byte
// stands for the character of the same number, U+0000..U+00FF.
std::array<char16_t, 256> BuildDecodeTable()
{
    std::array<char16_t, 256> table{};
    for (int b = 0; b < 256; ++b) {
        QStringDecoder decoder = MakeDecoder();
        const char byte = static_cast<char>(b);
        const QString text = decoder.decode(QByteArrayView(&byte, 1));
        const bool single = decoder.isValid() && !decoder.hasError() && text.size() == 1
                            && !text.at(0).isSurrogate() && text.at(0) != QChar::ReplacementCharacter;
        table[static_cast<std::size_t>(b)] = single ? text.at(0).unicode() : static_cast<char16_t>(b);
    }
    return table;
}

char16_t DecodeByte(char byte)
{
    static const std::array<char16_t, 256> table = BuildDecodeTable();
    return table[static_cast<unsigned char>(byte)];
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

[[noreturn]] void Fail(const QString& path, const QString& reason)
{
    throw ScoreFileError(path, reason);
}

// Reads up to `count` bytes from the current position; fewer only at the end
// of the file. A read error throws.
QByteArray ReadUpTo(QFile& file, qint64 count, const QString& path)
{
    QByteArray data;
    data.resize(count);
    qint64 have = 0;
    while (have < count) {
        const qint64 got = file.read(data.data() + have, count - have);
        if (got < 0)
            Fail(path, file.errorString());
        if (got == 0)
            break;
        have += got;
    }
    data.resize(have);
    return data;
}

QByteArray ReadRest(QFile& file, const QString& path)
{
    QByteArray data;
    char chunk[4096];
    for (;;) {
        const qint64 got = file.read(chunk, sizeof chunk);
        if (got < 0)
            Fail(path, file.errorString());
        if (got == 0)
            break;
        data.append(chunk, got);
    }
    return data;
}

// A folder cannot be the score file. Qt refuses to open one with a message of
// its own, but saying so up front keeps the reason the same on every system.
void RefuseFolder(const QString& path)
{
    if (QFileInfo(path).isDir())
        Fail(path, QStringLiteral("Is a directory"));
}

} // namespace

ScoreFileError::ScoreFileError(const QString& fileName, const QString& reason)
    : std::runtime_error((fileName + QStringLiteral(": ") + reason).toStdString()),
      FileName(fileName), Reason(reason)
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

QByteArray EncodeRecord(const ScoreEntry& entry)
{
    QByteArray record(RecordSize, '\0');
    PutPoints(record.data(), entry.Points);
    for (int k = 0; k < NameSize; ++k)
        record[4 + k] = EncodeChar(entry.Name[static_cast<std::size_t>(k)]);
    return record;
}

ScoreEntry DecodeRecord(const char* record)
{
    ScoreEntry entry;
    entry.Points = GetPoints(record);
    for (int k = 0; k < NameSize; ++k)
        entry.Name[static_cast<std::size_t>(k)] = DecodeByte(record[4 + k]);
    return entry;
}

void LoadScores(ScoreTable& table, const QString& path)
{
    RefuseFolder(path);
    QFile file(path);
    // An existing file is only read, so a read-only one still loads. A missing
    // one is created empty, as the game has always done at its first start;
    // ReadWrite creates without emptying, should the file appear meanwhile.
    const bool opened = QFileInfo::exists(path) ? file.open(QIODevice::ReadOnly)
                                                : file.open(QIODevice::ReadWrite);
    if (!opened)
        Fail(path, file.errorString());
    const QByteArray data = ReadUpTo(file, TableBytes, path);
    file.close();

    // Built aside and installed whole, so a failed read leaves the table be.
    std::array<ScoreEntry, ScoreSlots> loaded{};
    for (int n = 1; n <= ScoreSlots; ++n) {
        const qsizetype offset = qsizetype{n - 1} * RecordSize;
        if (offset + RecordSize <= data.size())
            loaded[static_cast<std::size_t>(n - 1)] = DecodeRecord(data.constData() + offset);
        // else: a record not wholly present is an empty entry
    }
    for (int n = 1; n <= ScoreSlots; ++n)
        table[static_cast<std::size_t>(n)] = loaded[static_cast<std::size_t>(n - 1)];
}

void SaveScores(const ScoreTable& table, const QString& path)
{
    RefuseFolder(path);

    // Whatever follows the fifteenth record belongs to someone else and goes
    // into the new file unchanged.
    QByteArray tail;
    if (QFileInfo::exists(path)) {
        QFile old(path);
        if (!old.open(QIODevice::ReadOnly))
            Fail(path, old.errorString());
        if (old.size() > TableBytes) {
            if (!old.seek(TableBytes))
                Fail(path, old.errorString());
            tail = ReadRest(old, path);
        }
        old.close();
    }

    QByteArray contents;
    contents.reserve(TableBytes + tail.size());
    for (int n = 1; n <= ScoreSlots; ++n)
        contents.append(EncodeRecord(table[static_cast<std::size_t>(n)]));
    contents.append(tail);

    // Written beside the old file and renamed over it, so a crash or a full
    // disk leaves the old table rather than a torn one.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        Fail(path, file.errorString());
    // write() only fills Qt's buffer, and commit() renames the temporary file
    // over the old one even when writing that buffer out failed, which on a
    // full disk would replace the table with a short or empty file. So the
    // buffer is written out here and checked first. For a short write Qt has
    // no reason of its own ("Unknown error"); the system's is in errno.
    errno = 0;
    if (file.write(contents) != contents.size() || !file.flush()) {
        const int err = errno;
        const QString reason = err != 0 ? QString::fromLocal8Bit(std::strerror(err)) : file.errorString();
        file.cancelWriting();
        Fail(path, reason);
    }
    if (!file.commit())
        Fail(path, file.errorString());
}

void RecordScore(ScoreTable& table, std::int32_t points, const QString& name, const QString& path)
{
    ScoreTable next = table;
    LoadScores(next, path);
    AssignName(next[16], name);
    next[16].Points = points;
    // Exchange sort over slots 1..16. Strictly less only: equal points never
    // move, which places a new game below those of its own score.
    for (std::size_t i = 1; i <= 15; ++i)
        for (std::size_t j = i + 1; j <= 16; ++j)
            if (next[i].Points < next[j].Points)
                std::swap(next[i], next[j]);
    SaveScores(next, path);
    table = next;
}

} // namespace orbenza
