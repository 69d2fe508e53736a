#include "process/environment.hpp"

#include <gtest/gtest.h>

namespace {

TEST(Environment, MergesNamesWithoutRegardToCaseAtTheFirstPosition) {
    const EnvironmentEntries entries{
        u"Path=C:\\one", u"TEMP=C:\\t",    u"PATH=C:\\two",    u"no equals",       u"no equals", u"=C:=C:\\work",
        u"=D:=D:\\data", u"=c:=C:\\other", u"\u00c9T\u00c9=1", u"\u00e9t\u00e9=2", u"=",         u"==x"};
    EXPECT_EQ(mergeEnvironment(entries),
              (EnvironmentEntries{u"PATH=C:\\two", u"TEMP=C:\\t", u"no equals", u"no equals", u"=c:=C:\\other",
                                  u"=D:=D:\\data", u"\u00e9t\u00e9=2", u"=", u"==x"}));
}

// Names are the same name when Windows' comparison without regard to case
// says so: letter for letter in upper case, across the Basic Multilingual
// Plane, never one letter against two.
TEST(Environment, ComparesNamesAsWindowsDoesInEveryScript) {
    const std::pair<EnvironmentEntries, EnvironmentEntries> cases[] = {
        {{u"\u03a9MEGA=1", u"\u03c9mega=2"}, {u"\u03c9mega=2"}},            // Greek
        {{u"\u0416UK=1", u"x=0", u"\u0436uk=2"}, {u"\u0436uk=2", u"x=0"}},  // Cyrillic
        {{u"\u0100BC=1", u"\u0101bc=2"}, {u"\u0101bc=2"}},                  // Latin Extended-A
        {{u"\u00c9T\u00c9=1", u"\u00e9t\u00e9=2"}, {u"\u00e9t\u00e9=2"}},   // Latin-1
        {{u"\uff21=1", u"\uff41=2"}, {u"\uff41=2"}},                        // full-width Latin
        {{u"STRASSE=1", u"stra\u00dfe=2"}, {u"STRASSE=1", u"stra\u00dfe=2"}},
        {{u"K=1", u"\u212a=2"}, {u"K=1", u"\u212a=2"}},  // the Kelvin sign is upper case already
        {{u"\u65e5=1", u"\u65e5=2"}, {u"\u65e5=2"}},
    };
    for (const auto& [entries, merged] : cases) {
        EXPECT_EQ(mergeEnvironment(entries), merged);
    }
}

TEST(Environment, BlockIsEntriesEachEndedByNulThenOneMore) {
    const char16_t block[] = u"A=1\0b=2\0\0";
    const EnvironmentEntries entries = splitEnvironmentBlock(block);
    EXPECT_EQ(entries, (EnvironmentEntries{u"A=1", u"b=2"}));
    EXPECT_EQ(environmentBlock(entries), std::u16string(block, std::size(block) - 1));
    EXPECT_EQ(environmentBlock({}), std::u16string(2, u'\0'));
}

}  // namespace
