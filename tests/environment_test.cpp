/*
 * Checks how environment entries are merged by name and how they are turned to and from the flat
 * block of NUL-ended strings.
 */
#include "process/environment.hpp"

#include <gtest/gtest.h>

namespace {

TEST(Environment, MergesNamesWithoutRegardToCaseAtTheFirstPosition) {
    // A leading equals sign belongs to the name, so "=C:" and "=c:" match; the two "no equals"
    // entries have no name and both stay.
    const EnvironmentEntries entries{
        u"Path=C:\\one", u"TEMP=C:\\t",    u"PATH=C:\\two",    u"no equals",       u"no equals", u"=C:=C:\\work",
        u"=D:=D:\\data", u"=c:=C:\\other", u"\u00c9T\u00c9=1", u"\u00e9t\u00e9=2", u"=",         u"==x"};
    EXPECT_EQ(mergeEnvironment(entries),
              (EnvironmentEntries{u"PATH=C:\\two", u"TEMP=C:\\t", u"no equals", u"no equals", u"=c:=C:\\other",
                                  u"=D:=D:\\data", u"\u00e9t\u00e9=2", u"=", u"==x"}));
}

TEST(Environment, BlockIsEntriesEachEndedByNulThenOneMore) {
    // The literal adds a NUL of its own, which the size less one below leaves out.
    const char16_t block[] = u"A=1\0b=2\0\0";
    const EnvironmentEntries entries = splitEnvironmentBlock(block);
    EXPECT_EQ(entries, (EnvironmentEntries{u"A=1", u"b=2"}));
    EXPECT_EQ(environmentBlock(entries), std::u16string(block, std::size(block) - 1));
    EXPECT_EQ(environmentBlock({}), std::u16string(2, u'\0'));
}

}  // namespace
