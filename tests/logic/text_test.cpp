#include <gtest/gtest.h>

#include <random>
#include <string_view>
#include <utility>
#include <vector>

#include "base/paths.hpp"
#include "base/wtf8.hpp"

namespace {

TEST(Wtf8, KeepsEveryUtf16UnitSequence) {
    const std::u16string samples[] = {
        u"",
        u"plain",
        u"caf\u00e9 \u65e5\u672c",
        u"\U0001F600",
        std::u16string{0xD800},
        std::u16string{0xDC00, u'x'},
        std::u16string{u'a', 0xDBFF},
        std::u16string{0xDC00, 0xD800},  // a trail before a lead is two unpaired units
    };
    for (const std::u16string& units : samples) {
        EXPECT_EQ(utf16FromWtf8(wtf8FromUtf16(units)), units);
    }
    std::mt19937 random(7);
    for (int round = 0; round < 2000; ++round) {
        std::u16string units(random() % 12, u'\0');
        for (char16_t& unit : units) {
            // Mostly surrogates and ASCII, the units that matter here.
            const unsigned pick = random() % 4;
            unit = static_cast<char16_t>(pick == 0   ? 0xD800 + random() % 0x800
                                         : pick == 1 ? random() % 0x80
                                                     : random() % 0x10000);
        }
        ASSERT_EQ(utf16FromWtf8(wtf8FromUtf16(units)), units);
    }
}

TEST(Wtf8, EncodesPairsAsUtf8AndLoneSurrogatesInThreeBytes) {
    EXPECT_EQ(wtf8FromUtf16(u"\U0001F600"), "\xf0\x9f\x98\x80");
    EXPECT_EQ(wtf8FromUtf16(std::u16string{0xD83D}), "\xed\xa0\xbd");
    EXPECT_EQ(wtf8FromUtf16(u"\u00e9"), "\xc3\xa9");
}

TEST(Wtf8, ReplacesBytesThatStartNoSequence) {
    EXPECT_EQ(utf16FromWtf8("a\xff"
                            "b"),
              u"a\uFFFDb");
    EXPECT_EQ(utf16FromWtf8("\xc0\x80"), u"\uFFFD\uFFFD");  // overlong
    EXPECT_EQ(utf16FromWtf8("\xe6\x97"), u"\uFFFD\uFFFD");  // cut short
}

// Pieces of three units: a character goes whole into one piece, counted in
// units, not bytes, and no surrogate pair is cut between two pieces.
TEST(Wtf8, ConvertsPieceByPieceWithWholeCharactersAndPairsKeptTogether) {
    const std::pair<std::string_view, std::vector<std::u16string>> cases[] = {
        {"", {}},
        {"abcd", {u"abc", u"d"}},
        {"ab\xc3\xa9\xe6\x97\xa5z", {u"ab\u00e9", u"\u65e5z"}},           // two and three bytes, one unit each
        {"a\xf0\x9f\x98\x80", {u"a\U0001F600"}},                          // a pair in the last two units
        {"ab\xf0\x9f\x98\x80", {u"ab", u"\U0001F600"}},                   // a pair with one unit left
        {"ab\xed\xa0\xbd\xed\xb8\x80z", {u"ab", u"\U0001F600z"}},         // a pair as its two surrogates
        {"ab\xed\xa0\xbdz", {u"ab", std::u16string{0xD83D, u'z'}}},       // a lone lead waits too
        {"ab\xed\xb8\x80z", {std::u16string{u'a', u'b', 0xDE00}, u"z"}},  // a trail takes the last unit
        {"a\xff-\xe6\x97", {u"a\uFFFD-", u"\uFFFD\uFFFD"}},               // bytes that start no sequence
    };
    for (const auto& [text, pieces] : cases) {
        std::vector<std::u16string> got;
        for (std::size_t from = 0; from < text.size();) {
            char16_t piece[4] = {0, 0, 0, u'#'};  // the last unit is beyond the piece
            const std::size_t units = utf16PieceFromWtf8(text, from, piece, 3);
            ASSERT_GT(units, 0u) << "no progress; text: " << text;
            ASSERT_EQ(piece[3], u'#') << "written beyond the piece; text: " << text;
            got.emplace_back(piece, units);
        }
        EXPECT_EQ(got, pieces) << "text: " << text;
    }
    // Two units: a lead surrogate alone, each in a piece of its own.
    const std::string_view leads = "\xed\xa0\xbd\xed\xa0\xbd";
    char16_t piece[2];
    std::size_t from = 0;
    EXPECT_EQ(utf16PieceFromWtf8(leads, from, piece, 2), 1u);
    EXPECT_EQ(from, 3u);
    EXPECT_EQ(utf16PieceFromWtf8(leads, from, piece, 2), 1u);
    EXPECT_EQ(from, 6u);
    EXPECT_EQ(piece[0], 0xD83D);
}

TEST(Wtf8, ShowsSurrogatesAndBytesThatStartNoSequenceAsReplacementCharacters) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"user\xed\xa0\x80name \xc3\xa9", "user\xef\xbf\xbdname \xc3\xa9"},
        {"a\xff-z", "a\xef\xbf\xbd-z"},
        {"\xed\xa0", "\xef\xbf\xbd\xef\xbf\xbd"},                            // a surrogate cut short
        {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},                            // overlong
        {"\xe6\x97 \xef\xbf\xbd", "\xef\xbf\xbd\xef\xbf\xbd \xef\xbf\xbd"},  // cut short; U+FFFD itself is kept
    };
    for (const auto& [text, displayed] : cases) {
        std::string shown = "kept ";
        appendDisplayableUtf8(shown, text);
        EXPECT_EQ(shown, "kept " + std::string(displayed)) << "text: " << text;
    }
}

TEST(WindowsPaths, TellsAbsoluteFromRelative) {
    for (const char* path : {"C:\\", "c:/x", "\\\\server\\share", "//server/share", "\\\\?\\C:\\x"}) {
        EXPECT_TRUE(isAbsoluteWindowsPath(path)) << path;
    }
    for (const char* path : {"", "/Programs", "\\Programs", "C:", "C:x", "relative\\x", ".\\x", "1:\\x"}) {
        EXPECT_FALSE(isAbsoluteWindowsPath(path)) << path;
    }
}

TEST(WindowsPaths, PutsLongAbsolutePathsIntoExtendedLengthForm) {
    const std::string folder(240, 'f');
    EXPECT_EQ(toExtendedLengthPath("C:\\" + folder + "/velmar-app.exe"), "\\\\?\\C:\\" + folder + "\\velmar-app.exe");
    EXPECT_EQ(toExtendedLengthPath("C:/" + folder + "//./velmar-app/./app.exe"),
              "\\\\?\\C:\\" + folder + "\\velmar-app\\app.exe");
    EXPECT_EQ(toExtendedLengthPath("C:\\" + folder + "\\xyz\\"), "\\\\?\\C:\\" + folder + "\\xyz");
    EXPECT_EQ(toExtendedLengthPath("C:\\" + std::string(250, '\\')), "\\\\?\\C:\\");

    // Left as they are: short, with "..", with a name that a plain path
    // would read without its trailing dots or blanks, relative, rooted on the
    // current drive, UNC, or extended with backslashes only.
    const std::string unchanged[] = {
        "C:\\short/x.exe",
        "C:\\" + folder + "\\..\\velmar-app.exe",
        "C:\\" + folder + "\\x.\\velmar-app.exe",
        "C:\\" + folder + "\\x \\velmar-app.exe",
        "C:\\" + folder + "/velmar-app.exe. ",
        "C:\\" + folder + "\\...\\velmar-app.exe",
        folder + "\\relative\\velmar-app.exe",
        "/" + folder + "/velmar-app/velmar-app.exe",
        "\\\\server\\share\\" + folder,
        "\\\\?\\C:\\" + folder,
        "\\\\?\\C:\\x. \\velmar-app.exe",
    };
    for (const std::string& path : unchanged) {
        EXPECT_EQ(toExtendedLengthPath(path), path);
    }
    // A path already extended, which the launcher's suffixes give slashes:
    // there a slash is no separator, so each becomes a backslash; any length.
    EXPECT_EQ(toExtendedLengthPath("\\\\?\\C:\\Users\\u/Programs/velmar-app/velmar-app.exe"),
              "\\\\?\\C:\\Users\\u\\Programs\\velmar-app\\velmar-app.exe");
    EXPECT_EQ(toExtendedLengthPath("\\\\?\\UNC\\server\\share/" + folder), "\\\\?\\UNC\\server\\share\\" + folder);
    // "." segments still go, whatever name ends the path.
    EXPECT_EQ(toExtendedLengthPath("C:\\" + folder + "\\.\\x\\."), "\\\\?\\C:\\" + folder + "\\x");

    const std::string atThreshold = "C:\\" + std::string(245, 'x');
    EXPECT_EQ(atThreshold.size(), 248u);
    EXPECT_EQ(toExtendedLengthPath(atThreshold), "\\\\?\\" + atThreshold);
    EXPECT_EQ(toExtendedLengthPath(atThreshold.substr(0, 247)), atThreshold.substr(0, 247));
}

// Process creation gets the plain path whenever it fits in MAX_PATH, and
// the extended form only beyond.
TEST(WindowsPaths, GivesProcessCreationThePlainPathWheneverItFits) {
    const std::string dotted = "C:\\" + std::string(200, 'd') + "\\sss\\.\\\\sss/velmar-app/";
    const std::string at259 = dotted + std::string(259 - dotted.size() - 4, 'v') + ".exe";
    const std::string at260 = dotted + std::string(260 - dotted.size() - 4, 'v') + ".exe";
    ASSERT_EQ(at259.size(), 259u);
    // 260 bytes, but 258 UTF-16 units: two characters take two bytes each.
    const std::string wide259 = "C:\\" + std::string(249, 'w') + "\xc3\xa9\xc3\xa9.exe";
    ASSERT_EQ(wide259.size(), 260u);
    const std::string withParent = "C:\\" + std::string(250, 'p') + "\\..\\velmar-app.exe";
    const std::pair<std::string, std::string> cases[] = {
        {"C:\\Program Files/velmar-app/velmar-app.exe", "C:\\Program Files/velmar-app/velmar-app.exe"},
        {at259, at259},
        {wide259, wide259},
        {at260, "\\\\?\\C:\\" + std::string(200, 'd') + "\\sss\\sss\\velmar-app\\" +
                    std::string(260 - dotted.size() - 4, 'v') + ".exe"},
        {withParent, withParent},  // the extended form would name another file
        {"\\\\?\\C:\\Users\\u/Programs/velmar-app/velmar-app.exe",
         "\\\\?\\C:\\Users\\u\\Programs\\velmar-app\\velmar-app.exe"},
    };
    for (const auto& [path, applicationName] : cases) {
        EXPECT_EQ(toApplicationName(path), applicationName) << path;
    }
}

}  // namespace
