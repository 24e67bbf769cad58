// SPDX-License-Identifier: MIT
// code_page_test.cpp: on Windows, names go into the score file in the system's ANSI code page and come back.
//
// Run once per system locale (under Wine the locale comes from LC_ALL). ORBENZA_EXPECT_ACP names the code
// page the run was set up for, so that a locale that did not take fails instead of checking nothing.
#include <gtest/gtest.h>

#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "score_table.h"

namespace {

struct NameCase {
    unsigned codePage;
    const char* what;
    const char16_t* name;
    std::vector<unsigned char> bytes; // what the file holds, before the blanks
    const char16_t* readBack;         // the name as it comes back from the file
};

const std::vector<NameCase>& Cases()
{
    static const std::vector<NameCase> cases = {
        {1252, "the euro sign, which windows-1252 keeps at 0x80", u"\u20ACuro", {0x80, 'u', 'r', 'o'}, u"\u20ACuro"},
        {1252,
         "Latin letters of both halves",
         u"Zo\u00EB \u0152uvre \u017D",
         {'Z', 'o', 0xEB, ' ', 0x8C, 'u', 'v', 'r', 'e', ' ', 0x8E},
         u"Zo\u00EB \u0152uvre \u017D"},
        {1252, "Cyrillic, which windows-1252 lacks", u"\u0418\u0432\u0430\u043D", {'?', '?', '?', '?'}, u"????"},
        {1251,
         "a Cyrillic name",
         u"\u0418\u0432\u0430\u043D \u041F\u0435\u0442\u0440\u043E\u0432",
         {0xC8, 0xE2, 0xE0, 0xED, ' ', 0xCF, 0xE5, 0xF2, 0xF0, 0xEE, 0xE2},
         u"\u0418\u0432\u0430\u043D \u041F\u0435\u0442\u0440\u043E\u0432"},
        {1251,
         "yo and the euro sign, at 0xA8 and 0x88 in windows-1251",
         u"\u0401\u0436 \u20AC",
         {0xA8, 0xE6, ' ', 0x88},
         u"\u0401\u0436 \u20AC"},
        // Windows would write a best-fit 'e' for the e with diaeresis; the file gets a plain '?' instead.
        {1251, "a Latin letter windows-1251 lacks", u"Zo\u00EB", {'Z', 'o', '?'}, u"Zo?"},
    };
    return cases;
}

TEST(CodePage, TheRunHasTheCodePageItWasSetUpFor)
{
    const char* expected = std::getenv("ORBENZA_EXPECT_ACP");
    if (!expected)
        GTEST_SKIP() << "ORBENZA_EXPECT_ACP is not set";
    EXPECT_EQ(GetACP(), static_cast<UINT>(std::strtoul(expected, nullptr, 10)));
}

TEST(CodePage, NamesAreWrittenInTheAnsiCodePageAndReadBack)
{
    const UINT acp = GetACP();
    int checked = 0;
    for (const NameCase& c : Cases()) {
        if (c.codePage != acp)
            continue;
        SCOPED_TRACE(c.what);
        ++checked;
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("Results.obz"));
        const QString name = QString::fromUtf16(c.name);

        orbenza::ScoreTable table{};
        orbenza::RecordScore(table, 10, name, path);

        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray data = file.readAll();
        ASSERT_EQ(data.size(), 360);
        std::vector<unsigned char> expected = {10, 0, 0, 0};
        expected.insert(expected.end(), c.bytes.begin(), c.bytes.end());
        expected.resize(24, ' ');
        EXPECT_EQ(std::vector<unsigned char>(data.begin(), data.begin() + 24), expected);

        orbenza::ScoreTable loaded{};
        orbenza::LoadScores(loaded, path);
        EXPECT_EQ(orbenza::DisplayName(loaded[1]).trimmed().toStdU16String(), std::u16string(c.readBack));
    }
    if (checked == 0)
        GTEST_SKIP() << "no cases for code page " << acp;
}

} // namespace
