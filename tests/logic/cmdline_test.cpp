#include "cmdline/cmdline.hpp"

#include <gtest/gtest.h>

#include <random>

namespace {

struct SplitCase {
    const char* line;
    ArgumentList arguments;
};

// The program name is read by the same rules as every argument, so blanks
// before it are skipped: "  one\ttwo  " gives one and two, where
// CommandLineToArgvW gives an empty program name and then one and two.
TEST(SplitCommandLine, ReadsTheProgramNameLikeEveryArgumentAndSkipsLeadingBlanks) {
    const SplitCase cases[] = {
        {R"("a""b c")", {"a\"b", "c"}},
        {R"("a b"")", {"a b\""}},
        {R"(x""y)", {"xy"}},
        {R"(x "" y)", {"x", "", "y"}},
        {R"(a\\\"b)", {"a\\\"b"}},
        {R"(a\\"b c")", {"a\\b c"}},
        {R"(a\b\\ c)", {"a\\b\\\\", "c"}},
        {"", {}},
        {" \t  \t", {}},
        {"  one\ttwo  ", {"one", "two"}},
        {R"("C:\Program Files\x.exe" "two three" "")", {"C:\\Program Files\\x.exe", "two three", ""}},
        {R"("unterminated \\)", {"unterminated \\\\"}},
        {R"(trailing\\)", {"trailing\\\\"}},
        {R"(""")", {"\""}},
        {R"("""")", {"\""}},
        {R"(a"b"c d)", {"abc", "d"}},
        {"\"tab\tinside\"", {"tab\tinside"}},
        {"caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac", {"caf\xc3\xa9", "\xe6\x97\xa5\xe6\x9c\xac"}},
        {R"(""x)", {"x"}},
    };
    for (const SplitCase& c : cases) {
        EXPECT_EQ(splitCommandLine(c.line), c.arguments) << "line: " << c.line;
    }
}

TEST(QuoteArgument, EscapesOnlyWhatItMust) {
    const std::pair<const char*, const char*> cases[] = {
        {"", R"("")"},
        {"abc", "abc"},
        {R"(a"b)", R"(a\"b)"},
        {"two three", R"("two three")"},
        {R"(C:\My Files\)", R"("C:\My Files\\")"},
        {R"(a\b)", R"(a\b)"},
        {R"(a\"b)", R"(a\\\"b)"},
        {R"(a\\)", R"(a\\)"},
        {"tab\there", "\"tab\there\""},
        {R"(say "hi" \)", R"("say \"hi\" \\")"},
        {"--zelb-import", "--zelb-import"},
    };
    for (const auto& [argument, quoted] : cases) {
        EXPECT_EQ(quoteArgument(argument), quoted) << "argument: " << argument;
    }
}

TEST(JoinCommandLine, SeparatesQuotedFormsWithSingleBlanks) {
    const ArgumentList child{"C:\\Program Files/velmar-app/velmar-app.exe", "--zelb-import", "one", "two three"};
    EXPECT_EQ(joinCommandLine(child), R"("C:\Program Files/velmar-app/velmar-app.exe" --zelb-import one "two three")");
    EXPECT_EQ(joinCommandLine({}), "");
    EXPECT_EQ(joinCommandLine({"", ""}), R"("" "")");
}

// Any list of arguments without NUL must come back unchanged from its command
// line: this is what carries every forwarded argument through.
TEST(JoinCommandLine, SplitsBackToTheSameList) {
    const char* const pieces[] = {
        " ",  "\t", "\"", "\\", "\\\\", "\\\"", "a", "b c", "\xc3\xa9", "\xed\xa0\x80", "\xf0\x9f\x98\x80",
        "''", "%",  "^",  "&",  "|"};
    std::mt19937 random(20261213);
    for (int round = 0; round < 4000; ++round) {
        ArgumentList list(1 + random() % 6);
        for (std::string& argument : list) {
            const unsigned length = random() % 8;  // 0 leaves the argument empty
            for (unsigned k = 0; k < length; ++k) {
                argument += pieces[random() % std::size(pieces)];
            }
        }
        const std::string line = joinCommandLine(list);
        ASSERT_EQ(splitCommandLine(line), list) << "line: " << line;
    }
}

}  // namespace
