// SPDX-License-Identifier: MIT
// score_table_test.cpp: the score table, its records and the file Results.obz.
#include "score_table.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace orbenza {
// Readable failures: points and the name's UTF-16 units.
void PrintTo(const ScoreEntry& e, std::ostream* os)
{
    *os << e.Points << " \"";
    for (char16_t c : e.Name) {
        if (c >= 0x20 && c < 0x7F)
            *os << static_cast<char>(c);
        else
            *os << "\\u" << std::hex << static_cast<unsigned>(c) << std::dec;
    }
    *os << '"';
}
} // namespace orbenza

namespace {

using namespace orbenza;

// A record built by hand, independent of the code under test: points
// little-endian, then an ASCII name blank-filled to 20 bytes; no name gives
// the 20 NULs of an empty entry.
QByteArray Rec(std::int32_t points, const char* name = nullptr)
{
    QByteArray r(RecordSize, name ? ' ' : '\0');
    const auto u = static_cast<std::uint32_t>(points);
    for (int k = 0; k < 4; ++k)
        r[k] = static_cast<char>((u >> (8 * k)) & 0xFFu);
    if (name)
        std::memcpy(r.data() + 4, name, std::strlen(name));
    return r;
}

// An entry built by hand: a name blank-filled to 20 units.
ScoreEntry Entry(std::int32_t points, std::u16string_view name)
{
    ScoreEntry e;
    e.Points = points;
    for (std::size_t k = 0; k < 20; ++k)
        e.Name[k] = k < name.size() ? name[k] : u' ';
    return e;
}

QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b.append(static_cast<char>(v));
    return b;
}

QByteArray NameBytes(const ScoreEntry& e)
{
    return EncodeRecord(e).mid(4);
}

// Every test works on a file of its own in a fresh folder.
class ScoreFileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString Path(const QString& name = QStringLiteral("Results.obz")) const { return dir.filePath(name); }

    void Write(const QByteArray& bytes, const QString& path) const
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    void Write(const QByteArray& bytes) const { Write(bytes, Path()); }

    static QByteArray Read(const QString& path)
    {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
        return f.readAll();
    }
    QByteArray Read() const { return Read(Path()); }

    // A table with something in every slot, to see which slots a call replaces.
    static ScoreTable Marked()
    {
        ScoreTable t;
        for (std::size_t n = 0; n < t.size(); ++n)
            t[n] = Entry(static_cast<std::int32_t>(1000 + n), u"marker");
        return t;
    }

    QTemporaryDir dir;
};

using LoadScoresTest = ScoreFileTest;
using SaveScoresTest = ScoreFileTest;
using RecordScoreTest = ScoreFileTest;

// Record layout and name conversion.

// Points are 32-bit signed little-endian in bytes 0..3, the name follows.
TEST(ScoreRecord, LaysOutPointsAndName)
{
    EXPECT_EQ(EncodeRecord(ScoreEntry{}), QByteArray(24, '\0'));
    EXPECT_EQ(EncodeRecord(Entry(10, u"Kim")), Bytes({0x0a, 0, 0, 0, 0x4b, 0x69, 0x6d}) + QByteArray(17, ' '));
    EXPECT_EQ(EncodeRecord(Entry(300, u"")).left(4), Bytes({0x2c, 0x01, 0x00, 0x00}));
    EXPECT_EQ(EncodeRecord(Entry(-1, u"")).left(4), Bytes({0xff, 0xff, 0xff, 0xff}));
    EXPECT_EQ(EncodeRecord(Entry(INT32_MIN, u"")).left(4), Bytes({0x00, 0x00, 0x00, 0x80}));
    for (std::int32_t p : {0, 1, -1, 300, 0x12345678, INT32_MAX, INT32_MIN})
        EXPECT_EQ(DecodeRecord(Rec(p, "x").constData()).Points, p);
}

// Every byte value comes back as one character and encodes to the same byte,
// so a name from another program survives being read and written again.
TEST(ScoreRecord, EveryByteSurvivesDecodeAndEncode)
{
    for (int start = 0; start < 256; start += 20) {
        QByteArray record = Rec(start - 128);
        for (int k = 0; k < 20; ++k)
            record[4 + k] = static_cast<char>((start + k) & 0xFF);
        SCOPED_TRACE(start);
        EXPECT_EQ(EncodeRecord(DecodeRecord(record.constData())), record);
    }
#ifndef Q_OS_WIN
    // windows-1252 where there is no ANSI code page, not Latin-1.
    const ScoreEntry euro = DecodeRecord((Rec(0).left(4) + QByteArray("\x80") + QByteArray(19, ' ')).constData());
    EXPECT_EQ(euro.Name[0], u'\u20AC');
    EXPECT_EQ(NameBytes(Entry(0, u"\u20AC")).at(0), '\x80');
#endif
}

#ifndef Q_OS_WIN
// The built-in windows-1252 agrees with the toolkit's own converter, where it
// has one, for every byte it defines; the undefined ones read as U+0081 etc.
TEST(ScoreRecord, Windows1252MatchesTheToolkit)
{
    QStringDecoder reference("windows-1252");
    if (!reference.isValid())
        GTEST_SKIP() << "this Qt has no windows-1252 converter to compare with";
    for (int b = 1; b < 256; ++b) {
        QByteArray record = Rec(0);
        record[4] = static_cast<char>(b);
        const char byte = static_cast<char>(b);
        QStringDecoder decoder("windows-1252");
        const QString expected = decoder.decode(QByteArrayView(&byte, 1));
        ASSERT_EQ(expected.size(), 1) << b;
        EXPECT_EQ(DecodeRecord(record.constData()).Name[0], expected.at(0).unicode()) << "byte " << b;
    }
}
#endif

// A name is always 20 units in memory and 20 bytes on file, whatever the text.
TEST(ScoreName, AssignsTwentyUnitsAndEncodesTwentyBytes)
{
    const QString emoji = QString::fromUtf16(u"\U0001F600"); // a surrogate pair
    struct Case {
        const char* what;
        QString text;
        std::u16string name; // the 20 units expected in memory
        QByteArray bytes;    // the 20 bytes expected on file
    };
    const std::vector<Case> cases = {
        {"exactly 20", QStringLiteral("ABCDEFGHIJKLMNOPQRST"), u"ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNOPQRST"},
        {"longer than 20", QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), u"ABCDEFGHIJKLMNOPQRST",
         "ABCDEFGHIJKLMNOPQRST"},
        {"empty", QString(), u"                    ", QByteArray(20, ' ')},
        {"short, blanks kept", QStringLiteral("Veliki Strumpf"), u"Veliki Strumpf      ", "Veliki Strumpf      "},
        {"not in the code page", QString::fromUtf16(u"A\u6F22B"), u"A\u6F22B                 ",
         "A?B" + QByteArray(17, ' ')},
        {"surrogate pair", emoji + QStringLiteral("x"), u"\U0001F600x                 ", "??x" + QByteArray(17, ' ')},
        {"pair ending at the 20th unit", QString(18, u'a') + emoji, std::u16string(18, u'a') + u"\U0001F600",
         QByteArray(18, 'a') + "??"},
        {"cut through a pair", QString(19, u'a') + emoji + QStringLiteral("zz"), std::u16string(19, u'a') + u" ",
         QByteArray(19, 'a') + " "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScoreEntry e = Entry(7, u"previous name here!!");
        AssignName(e, c.text);
        ASSERT_EQ(c.name.size(), 20u);
        EXPECT_EQ(std::u16string(e.Name.begin(), e.Name.end()), c.name);
        EXPECT_EQ(e.Points, 7);
        EXPECT_EQ(NameBytes(e), c.bytes);
    }
}

// The window shows a name up to its first NUL, trailing blanks included.
TEST(ScoreName, DisplayStopsAtFirstNul)
{
    EXPECT_EQ(DisplayName(ScoreEntry{}), QString());
    EXPECT_EQ(DisplayName(Entry(0, u"Kim")), QStringLiteral("Kim") + QString(17, u' '));
    QByteArray record = Rec(5, "Kim");
    record[7] = '\0';
    record[8] = 'X'; // after the NUL: kept in the entry, not shown
    const ScoreEntry e = DecodeRecord(record.constData());
    EXPECT_EQ(DisplayName(e), QStringLiteral("Kim"));
    EXPECT_EQ(e.Name[4], u'X');
}

// Loading.

// The first start creates an empty file and leaves every slot empty; slot 16
// belongs to RecordScore and is not touched.
TEST_F(LoadScoresTest, FirstStartCreatesEmptyFile)
{
    ScoreTable t = Marked();
    LoadScores(t, Path());
    ASSERT_TRUE(QFileInfo::exists(Path()));
    EXPECT_EQ(QFileInfo(Path()).size(), 0);
    EXPECT_EQ(t[0], Marked()[0]);
    for (std::size_t n = 1; n <= 15; ++n)
        EXPECT_EQ(t[n], ScoreEntry{}) << "slot " << n;
    EXPECT_EQ(t[16], Marked()[16]);
}

// Files of any length load: whole records in 1..15 are read, the rest are
// empty entries, and a later save keeps every byte after the fifteenth record.
TEST_F(LoadScoresTest, AnyLengthLoadsAndSaveKeepsWhatFollows)
{
    std::mt19937 gen(20240601);
    std::uniform_int_distribution<int> byte(0, 255);
    auto random = [&](int n) {
        QByteArray b;
        for (int k = 0; k < n; ++k)
            b.append(static_cast<char>(byte(gen)));
        return b;
    };
    QByteArray twenty;
    for (int n = 1; n <= 20; ++n)
        twenty += Rec(n * 10, ("R" + std::to_string(n)).c_str());

    struct Case {
        const char* what;
        QByteArray content;
    };
    const std::vector<Case> cases = {
        {"1 byte", QByteArray(1, 'x')},
        {"one record and a part", random(24 + 7)},
        {"359 bytes", random(359)},
        {"exactly 15 records", random(360)},
        {"20 records", twenty},
        {"10000 random bytes", random(10000)},
        {"10000 bytes of 0xFF", QByteArray(10000, '\xff')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = Path(QString::fromLatin1(c.what));
        Write(c.content, path);
        ScoreTable t = Marked();
        ASSERT_NO_THROW(LoadScores(t, path));

        const qsizetype whole = std::min<qsizetype>(c.content.size() / RecordSize, 15);
        for (qsizetype n = 1; n <= 15; ++n) {
            const ScoreEntry& e = t[static_cast<std::size_t>(n)];
            if (n <= whole) {
                const QByteArray rec = c.content.mid((n - 1) * RecordSize, RecordSize);
                std::uint32_t u = 0;
                for (int k = 3; k >= 0; --k)
                    u = (u << 8) | static_cast<unsigned char>(rec[k]);
                EXPECT_EQ(e.Points, static_cast<std::int32_t>(u)) << "slot " << n;
                EXPECT_EQ(EncodeRecord(e), rec) << "slot " << n;
            } else {
                EXPECT_EQ(e, ScoreEntry{}) << "slot " << n;
            }
        }
        EXPECT_EQ(t[16], Marked()[16]);

        // Saving what was loaded gives back the whole records, zero records
        // where there were none, and the file's bytes after 360 untouched.
        ASSERT_NO_THROW(SaveScores(t, path));
        const QByteArray saved = Read(path);
        QByteArray expected = c.content.left(whole * RecordSize);
        expected += QByteArray(360 - expected.size(), '\0');
        if (c.content.size() > 360)
            expected += c.content.mid(360);
        EXPECT_EQ(saved.size(), std::max<qsizetype>(c.content.size(), 360));
        EXPECT_EQ(saved, expected);
    }
}

// A folder named like the file: both operations fail, name the file and give
// a reason, and neither the table nor the folder changes.
TEST_F(LoadScoresTest, FolderOfThatNameIsAnError)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("Results.obz")));
    const QString inside = QDir(Path()).filePath(QStringLiteral("keep"));
    Write("kept", inside);

    ScoreTable t = Marked();
    for (int op = 0; op < 2; ++op) {
        SCOPED_TRACE(op == 0 ? "load" : "save");
        try {
            if (op == 0)
                LoadScores(t, Path());
            else
                SaveScores(t, Path());
            ADD_FAILURE() << "no error";
        } catch (const ScoreFileError& e) {
            EXPECT_EQ(e.FileName, Path());
            EXPECT_FALSE(e.Reason.isEmpty());
            EXPECT_NE(std::string(e.what()).find("Results.obz: "), std::string::npos) << e.what();
        }
        EXPECT_EQ(t, Marked());
        EXPECT_TRUE(QFileInfo(Path()).isDir());
        EXPECT_EQ(QDir(Path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  QStringList{QStringLiteral("keep")});
        EXPECT_EQ(Read(inside), QByteArray("kept"));
    }
}

// Saving.

// A save into a folder that does not exist fails and creates nothing.
TEST_F(SaveScoresTest, MissingFolderIsAnError)
{
    const QString path = QDir(dir.filePath(QStringLiteral("gone"))).filePath(QStringLiteral("Results.obz"));
    ScoreTable t = Marked();
    try {
        SaveScores(t, path);
        ADD_FAILURE() << "no error";
    } catch (const ScoreFileError& e) {
        EXPECT_EQ(e.FileName, path);
        EXPECT_FALSE(e.Reason.isEmpty());
    }
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("gone"))));
}

// Entering a game.

// The first game on a fresh table: 10 points by Kim gives the 360-byte file
// with Kim's record first; the fifteenth empty entry is carried to slot 16.
TEST_F(RecordScoreTest, FirstGameWritesFifteenRecords)
{
    ScoreTable t;
    LoadScores(t, Path());
    RecordScore(t, 10, QStringLiteral("Kim"), Path());

    QByteArray expected = Bytes({0x0a, 0x00, 0x00, 0x00, 0x4b, 0x69, 0x6d}) + QByteArray(17, ' ');
    expected += QByteArray(14 * 24, '\0');
    EXPECT_EQ(Read(), expected);
    EXPECT_EQ(t[1], Entry(10, u"Kim"));
    for (std::size_t n = 2; n <= 16; ++n)
        EXPECT_EQ(t[n], ScoreEntry{}) << "slot " << n;
}

// The exchange sort as the game has always done it: a new game goes below
// the entries of its own score, a displaced entry below the others of its
// score, and points compare as signed numbers.
TEST_F(RecordScoreTest, SortsLikeTheExchangeSort)
{
    const std::vector<ScoreEntry> ties = {Entry(500, u"A"), Entry(300, u"B"), Entry(300, u"C"), Entry(300, u"D"),
                                          Entry(120, u"E")};
    // Fifteen filled, the three lowest sharing 100 points.
    std::vector<ScoreEntry> full;
    for (int n = 1; n <= 12; ++n)
        full.push_back(Entry(2000 - 100 * n, u"F" + std::u16string(1, static_cast<char16_t>(u'a' + n))));
    const std::vector<ScoreEntry> lowest = {Entry(100, u"X"), Entry(100, u"Y"), Entry(100, u"W")};
    full.insert(full.end(), lowest.begin(), lowest.end());
    auto fullThen = [&](std::vector<ScoreEntry> bottom) {
        std::vector<ScoreEntry> v(full.begin(), full.begin() + 12);
        v.insert(v.end(), bottom.begin(), bottom.end());
        return v;
    };
    // Unordered, as another program may leave it, with negative points.
    std::vector<ScoreEntry> mixed;
    std::vector<ScoreEntry> mixedSorted;
    for (int p : {-5, 7, -1, 3, 12, 9, -2, 4, 8, 1, 2, 6, 5, 11, 10})
        mixed.push_back(Entry(p, u"M" + std::u16string(1, static_cast<char16_t>(u'a' + p + 5))));
    for (int p = 12; p >= -2; --p)
        mixedSorted.push_back(p == 0 ? Entry(0, u"Z")
                                     : Entry(p, u"M" + std::u16string(1, static_cast<char16_t>(u'a' + p + 5))));

    struct Case {
        const char* what;
        std::vector<ScoreEntry> before; // slots 1.., the rest empty
        std::int32_t points;
        std::vector<ScoreEntry> after; // slots 1..15, the rest empty
        ScoreEntry slot16;
    };
    const std::vector<Case> cases = {
        {"400 among ties",
         ties,
         400,
         {Entry(500, u"A"), Entry(400, u"Z"), Entry(300, u"C"), Entry(300, u"D"), Entry(300, u"B"), Entry(120, u"E")},
         ScoreEntry{}},
        {"300 among ties",
         ties,
         300,
         {Entry(500, u"A"), Entry(300, u"B"), Entry(300, u"C"), Entry(300, u"D"), Entry(300, u"Z"), Entry(120, u"E")},
         ScoreEntry{}},
        {"0 among ties", ties, 0, ties, Entry(0, u"Z")},
        {"equal to the lowest", full, 100, full, Entry(100, u"Z")},
        {"one above the lowest", full, 101, fullThen({Entry(101, u"Z"), Entry(100, u"Y"), Entry(100, u"W")}),
         Entry(100, u"X")},
        {"negative points", mixed, 0, mixedSorted, Entry(-5, u"Ma")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = Path(QString::fromLatin1(c.what));
        QByteArray file;
        for (int n = 0; n < 15; ++n)
            file +=
                n < static_cast<int>(c.before.size()) ? EncodeRecord(c.before[static_cast<std::size_t>(n)]) : Rec(0);
        Write(file, path);

        ScoreTable t = Marked(); // RecordScore reads the file afresh
        RecordScore(t, c.points, QStringLiteral("Z"), path);

        QByteArray expectedFile;
        for (std::size_t n = 1; n <= 15; ++n) {
            const ScoreEntry want = n <= c.after.size() ? c.after[n - 1] : ScoreEntry{};
            EXPECT_EQ(t[n], want) << "slot " << n;
            expectedFile += EncodeRecord(want);
        }
        EXPECT_EQ(t[16], c.slot16);
        EXPECT_EQ(Read(path), expectedFile);
    }
}

// A game of 0 points on a fresh table does not enter, yet the file is written.
TEST_F(RecordScoreTest, ZeroOnFreshTableWritesZeros)
{
    ScoreTable t;
    RecordScore(t, 0, QStringLiteral("Kim"), Path());
    EXPECT_EQ(Read(), QByteArray(360, '\0'));
    EXPECT_EQ(t[16], Entry(0, u"Kim"));
}

// A file of 20 records: the game is sorted into 1..15, records 16..20 stay.
TEST_F(RecordScoreTest, KeepsRecordsAfterTheFifteenth)
{
    QByteArray file;
    for (int n = 1; n <= 20; ++n)
        file += Rec(1000 - 10 * n, ("P" + std::to_string(n)).c_str());
    Write(file);
    ScoreTable t;
    RecordScore(t, 955, QStringLiteral("Z"), Path());

    const QByteArray saved = Read();
    ASSERT_EQ(saved.size(), 480);
    EXPECT_EQ(saved.mid(360), file.mid(360));
    EXPECT_EQ(saved.left(4 * 24), file.left(4 * 24));
    EXPECT_EQ(saved.mid(4 * 24, 24), Rec(955, "Z"));
    EXPECT_EQ(saved.mid(5 * 24, 10 * 24), file.mid(4 * 24, 10 * 24));
    EXPECT_EQ(t[16], Entry(850, u"P15"));
}

// A known series of games leaves tests/data/Results.obz byte for byte, and that file reads back as the same
// table, on every machine the game is built for: whatever its byte order (s390x), the signedness of its
// char (armhf, arm64) or its word size, and on Windows. The file was made from the record layout alone, not
// by the game. Its names cover both halves of windows-1252, a cut after 20 characters and letters that
// code page lacks; its points need three and four bytes.
TEST_F(RecordScoreTest, KnownGamesWriteTheCommittedFile)
{
#ifdef Q_OS_WIN
    if (GetACP() != 1252)
        GTEST_SKIP() << "the committed file holds windows-1252; this system's code page is " << GetACP();
#endif
    QFile committed(QStringLiteral(ORBENZA_TEST_DATA "/Results.obz"));
    ASSERT_TRUE(committed.open(QIODevice::ReadOnly)) << committed.fileName().toStdString();
    const QByteArray golden = committed.readAll();
    ASSERT_EQ(golden.size(), 360);

    const struct {
        std::int32_t points;
        const char16_t* name;
    } games[] = {
        {5, u"Kim"},
        {1234, u"Zo\u00EB"},
        {77, u"\u0418\u0432\u0430\u043D"},
        {0, u"Nobody"}, // enters no table
        {5, u"Ana"},
        {305419896, u"Veliki Strumpf der Zweite"},
        {70000, u"\u20ACuro \u0152uvre"},
    };
    ScoreTable t;
    for (const auto& g : games)
        RecordScore(t, g.points, QString::fromUtf16(g.name), Path());
    EXPECT_EQ(Read().toHex(' '), golden.toHex(' '));

    const std::vector<ScoreEntry> expected = {
        Entry(305419896, u"Veliki Strumpf der Z"),
        Entry(70000, u"\u20ACuro \u0152uvre"),
        Entry(1234, u"Zo\u00EB"),
        Entry(77, u"????"),
        Entry(5, u"Kim"),
        Entry(5, u"Ana"),
    };
    const QString copy = Path(QStringLiteral("copy.obz"));
    ASSERT_TRUE(QFile::copy(committed.fileName(), copy));
    ScoreTable loaded;
    LoadScores(loaded, copy);
    for (std::size_t n = 1; n <= 15; ++n)
        EXPECT_EQ(loaded[n], n <= expected.size() ? expected[n - 1] : ScoreEntry{}) << "slot " << n;
    for (std::size_t n = 1; n <= 6; ++n)
        EXPECT_EQ(t[n], loaded[n]) << "slot " << n;
}

// A failed entry leaves the table as it was: when the file cannot be read,
// and when it was read but the new one could not be written.
TEST_F(RecordScoreTest, FailureLeavesTableAndFile)
{
    ScoreTable t = Marked();
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("Results.obz")));
    EXPECT_THROW(RecordScore(t, 50, QStringLiteral("Z"), Path()), ScoreFileError);
    EXPECT_EQ(t, Marked());

#ifdef Q_OS_LINUX
    // A name of 250 bytes can be opened, but the temporary file the save
    // writes beside it cannot be named, so only the save fails.
    const QString longPath = Path(QString(250, u'n'));
    const QByteArray before = Rec(700, "Old") + QByteArray(14 * 24, '\0') + "tail";
    Write(before, longPath);
    EXPECT_THROW(RecordScore(t, 800, QStringLiteral("New"), longPath), ScoreFileError);
    EXPECT_EQ(t, Marked());
    EXPECT_EQ(Read(longPath), before);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
#endif
}

} // namespace
