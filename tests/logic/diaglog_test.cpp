/*
 * Checks how log lines are stamped, filled in and written. The first tests call the pure functions
 * assembleLogLine and fillLogFormat with fixed values. The LogTest ones go through the logging
 * functions and compare what the made-up machine of fake_system collected as standard error, with
 * the time taken from its clock.
 */
#include "diaglog/diaglog.hpp"

#include <gtest/gtest.h>

#include "tests/logic/fake_system.hpp"

namespace {

// The buffer starts with old text so that each test also shows that assembleLogLine replaces its
// content and does not append.
std::string lineFor(const LocalTime& time, std::string_view message) {
    std::string buffer = "left over from an earlier line";
    assembleLogLine(buffer, time, message);
    return buffer;
}

// Four digits are the least for a year, not the most: 987 is padded to 0987, and 12345 is written
// in full.
TEST(LogLine, StampsLocalDateAndTimeZeroPadded) {
    EXPECT_EQ(lineFor({2026, 1, 2, 3, 4, 5}, "hello"), "2026/01/02 03:04:05 hello\n");
    EXPECT_EQ(lineFor({987, 12, 31, 23, 59, 59}, "x"), "0987/12/31 23:59:59 x\n");
    EXPECT_EQ(lineFor({12345, 10, 10, 0, 0, 0}, "x"), "12345/10/10 00:00:00 x\n");
}

// One line feed at the end is enough and further ones are kept. A carriage return does not count
// as a line end.
TEST(LogLine, AddsALineFeedUnlessTheMessageEndsWithOne) {
    EXPECT_EQ(lineFor({2026, 1, 2, 3, 4, 5}, "ends\n"), "2026/01/02 03:04:05 ends\n");
    EXPECT_EQ(lineFor({2026, 1, 2, 3, 4, 5}, ""), "2026/01/02 03:04:05 \n");
    EXPECT_EQ(lineFor({2026, 1, 2, 3, 4, 5}, "\n"), "2026/01/02 03:04:05 \n");
    EXPECT_EQ(lineFor({2026, 1, 2, 3, 4, 5}, "two\n\n"), "2026/01/02 03:04:05 two\n\n");
    EXPECT_EQ(lineFor({2026, 1, 2, 3, 4, 5}, "cr\r"), "2026/01/02 03:04:05 cr\r\n");
}

// The bytes ED B0 80 encode the lone surrogate U+DC00, which is not valid UTF-8.
TEST(LogLine, KeepsUtf8AndShowsUnpairedSurrogatesAsReplacement) {
    EXPECT_EQ(lineFor({2026, 1, 2, 3, 4, 5}, "C:\\Users\\J\xc3\xbcrgen \xed\xb0\x80"),
              "2026/01/02 03:04:05 C:\\Users\\J\xc3\xbcrgen \xef\xbf\xbd\n");
}

TEST(FillLogFormat, PutsTheValuesInPlaceOfEachPercentS) {
    EXPECT_EQ(fillLogFormat("velmar-app not found in path %s", {"C:\\x/y"}), "velmar-app not found in path C:\\x/y");
    EXPECT_EQ(fillLogFormat("Command finished with error: %s", {Failure{"exec: \"p\": boom"}}),
              "Command finished with error: exec: \"p\": boom");
    // A value is put in as it is: a %s inside it is not replaced.
    EXPECT_EQ(fillLogFormat("%s and %s", {"100%s", "b"}), "100%s and b");
    // "%%" becomes one percent sign, and a placeholder left without a value stays as written.
    EXPECT_EQ(fillLogFormat("100%% %s %d", {"sure"}), "100% sure %d");
    EXPECT_EQ(fillLogFormat("%s %s", {"one"}), "one %s");
    EXPECT_EQ(fillLogFormat("%v %s", {"one"}), "%v one");  // %s is the one placeholder
}

class LogTest : public ::testing::Test {
protected:
    // The machine is shared by the whole test program, so output or a clock set by one test would
    // otherwise reach the next.
    void SetUp() override { fake::reset(); }
};

TEST_F(LogTest, WritesEachLineInOneWrite) {
    logLine("velmar-app not found in path %s", {"/velmar-app/velmar-app.exe"});
    logLine("second %s", {"line"});
    EXPECT_EQ(fake::machine().standardError,
              "2026/03/04 05:06:07 velmar-app not found in path /velmar-app/velmar-app.exe\n"
              "2026/03/04 05:06:07 second line\n");
}

TEST_F(LogTest, FatalWritesItsMessageUnformattedAndEndsWithStatusOne) {
    try {
        logFatal("50% %s done");
        FAIL() << "logFatal returned";
    } catch (const fake::ProcessExit& exit) {
        EXPECT_EQ(exit.status, 1);
    }
    EXPECT_EQ(fake::machine().standardError, "2026/03/04 05:06:07 50% %s done\n");
}

TEST_F(LogTest, OutOfMemoryIsOneStampedLineAndStatusOne) {
    // Differs from the default clock, so the stamp must come from the machine's current time.
    fake::machine().clock = {2027, 11, 28, 23, 59, 58};
    try {
        logOutOfMemory();
        FAIL() << "logOutOfMemory returned";
    } catch (const fake::ProcessExit& exit) {
        EXPECT_EQ(exit.status, 1);
    }
    EXPECT_EQ(fake::machine().standardError, "2027/11/28 23:59:58 Out of memory\n");
}

}  // namespace
