// The presence test's decisions, driven through every branch by made-up
// answers of the file system.
#include <gtest/gtest.h>

#include "base/system.hpp"
#include "tests/logic/fake_system.hpp"

namespace {

// Short enough to be asked about as it stands, so the expected calls and messages carry this text
// with its mixed separators.
const char path[] = "C:\\Program Files/velmar-app/velmar-app.exe";

// Only error 32 sets sharingViolation. In the table below 32 leads on to a search, while 5 and
// 1920 lead to an open.
EntryAnswer failed(const char* call, unsigned long error) {
    return {.failedCall = call, .error = error, .sharingViolation = error == 32};
}
// A default answer is a success that describes a plain file: no failed call, no directory, no
// reparse point.
const EntryAnswer file{};
const EntryAnswer directory{.isDirectory = true};
const EntryAnswer link{.isReparsePoint = true};

struct Case {
    const char* what;
    // An empty optional leaves that question without a scripted answer, and the fake machine then
    // treats the path as missing, as in the last row, where the open fails with error 2.
    std::optional<EntryAnswer> attributes, search, open;
    const char* outcome;  // "file", "folder", or the failure's message
    std::vector<std::string> calls;
};

std::string p(const char* call) { return std::string(call) + " " + path; }

// Attributes that describe no link settle the matter in one call. A link is opened to learn about
// its target, a sharing violation is resolved by a directory search, and other refusals are
// retried by opening the entry. When the second call fails too, its failure is the one reported:
// attributes refused with 5 and an open refused with 5 give the CreateFile message.
TEST(PresenceTest, DecidesFromTheAnswersOfTheFileSystem) {
    // In the answer columns {} is an empty optional, which differs from file, a present answer
    // holding default values.
    const Case cases[] = {
        {"a file", file, {}, {}, "file", {p("probe")}},
        {"a folder", directory, {}, {}, "folder", {p("probe")}},
        {"a link to a folder", link, {}, directory, "folder", {p("probe"), p("open")}},
        {"a link whose target is gone",
         link,
         {},
         failed("CreateFile", 2),
         "CreateFile C:\\Program Files/velmar-app/velmar-app.exe: system message 2",
         {p("probe"), p("open")}},
        {"a file locked by another handle",
         failed("GetFileAttributesEx", 32),
         file,
         {},
         "file",
         {p("probe"), p("search")}},
        {"a lock, and a listing that does not show the file",
         failed("GetFileAttributesEx", 32),
         failed("FindFirstFile", 5),
         {},
         "FindFirstFile C:\\Program Files/velmar-app/velmar-app.exe: system message 5",
         {p("probe"), p("search")}},
        {"attributes refused, the entry opens",
         failed("GetFileAttributesEx", 5),
         {},
         directory,
         "folder",
         {p("probe"), p("open")}},
        {"attributes refused, and the open too",
         failed("GetFileAttributesEx", 5),
         {},
         failed("CreateFile", 5),
         "CreateFile C:\\Program Files/velmar-app/velmar-app.exe: system message 5",
         {p("probe"), p("open")}},
        {"opened, but its information cannot be read",
         failed("GetFileAttributesEx", 1920),
         {},
         failed("GetFileInformationByHandle", 1),
         "GetFileInformationByHandle C:\\Program Files/velmar-app/velmar-app.exe: system message 1",
         {p("probe"), p("open")}},
        {"missing",
         {},
         {},
         {},
         "CreateFile C:\\Program Files/velmar-app/velmar-app.exe: system message 2",
         {p("probe"), p("open")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Scripted answers and recorded calls would otherwise carry over from the row before.
        fake::reset();
        if (c.attributes) {
            fake::machine().attributeAnswers[path] = *c.attributes;
        }
        if (c.search) {
            fake::machine().searchAnswers[path] = *c.search;
        }
        if (c.open) {
            fake::machine().openAnswers[path] = *c.open;
        }
        bool isDirectory = false;
        const std::optional<Failure> failure = inspectPath(path, isDirectory);
        // The flag counts only when there is no failure. The left side is a std::string, so the
        // comparison with c.outcome is by content, not by pointer.
        EXPECT_EQ(failure ? failure->message : isDirectory ? "folder" : "file", c.outcome);
        // Comparing the whole list also proves that no further question was asked, for instance no
        // open after a plain file's attributes.
        EXPECT_EQ(fake::machine().calls, c.calls);
    }
}

// A path that is not absolute must also have a full form.
TEST(PresenceTest, RelativePathsNeedAFullForm) {
    fake::reset();
    fake::machine().entries["rel/velmar-app.exe"] = false;
    EXPECT_TRUE(isPresent("rel/velmar-app.exe"));
    EXPECT_EQ(fake::machine().calls, (std::vector<std::string>{"probe rel/velmar-app.exe", "full rel/velmar-app.exe"}));
    // The entry still exists, so the probe succeeds as before; the missing full form alone turns
    // the result into a failure.
    fake::machine().fullPathErrors["rel/velmar-app.exe"] = 206;
    bool isDirectory;
    const std::optional<Failure> failure = inspectPath("rel/velmar-app.exe", isDirectory);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message, "GetFullPathName rel/velmar-app.exe: system message 206");
}

// A long path is asked about in its extended form, and a failure names the
// path as it was given.
TEST(PresenceTest, LongPathsAreAskedAboutInTheirExtendedForm) {
    fake::reset();
    // The folder has 253 characters and the given path 268, past the 248 at which
    // toExtendedLengthPath starts to change a plain path.
    const std::string folder = "C:\\" + std::string(250, 'f');
    const std::string given = folder + "/velmar-app.exe";
    const std::string extended = "\\\\?\\" + folder + "\\velmar-app.exe";
    // Answering with a link forces a second call, so one test sees both the probe and the open use
    // the extended form. The open has no scripted answer and fails with error 2.
    fake::machine().attributeAnswers[extended] = link;
    bool isDirectory;
    const std::optional<Failure> failure = inspectPath(given, isDirectory);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message, "CreateFile " + given + ": system message 2");
    EXPECT_EQ(fake::machine().calls, (std::vector<std::string>{"probe " + extended, "open " + extended}));
}

// No Windows call takes a path of 32767 UTF-16 units or more: such a probe
// is absent before any call, with the answer Windows gives for it. Counted
// in UTF-16 units of the form that would be asked about.
TEST(PresenceTest, PathsLongerThanAnyWindowsCallTakesAreAbsentUnasked) {
    const std::string e = "\xc3\xa9";              // U+00E9: two bytes, one unit
    const std::string smile = "\xf0\x9f\x98\x80";  // U+1F600: four bytes, two units
    const auto repeated = [](const std::string& piece, std::size_t times) {
        std::string out;
        for (std::size_t i = 0; i < times; ++i) {
            out += piece;
        }
        return out;
    };
    // An empty probe means that no call is expected at all.
    struct Case {
        const char* what;
        std::string path;
        std::string probe;  // the form asked about, when it is asked about
    };
    // The prefix takes 7 units, so 7 + 32759 gives 32766, the longest form still asked about; one
    // more "a" reaches the limit.
    const std::string ascii = "\\\\?\\C:\\" + std::string(32766 - 7, 'a');
    const std::string accents = "\\\\?\\C:\\" + repeated(e, 32766 - 7);
    // Integer division gives 16379 pairs, hence 7 + 32758 = 32765 units. Adding "a" makes 32766
    // and adding another pair 32767, though both have 16387 code points, so counting code points
    // would fail one of the two rows.
    const std::string pairs = "\\\\?\\C:\\" + repeated(smile, (32766 - 7) / 2);
    // This has 3 + 32759 = 32762 units, and the extended prefix adds 4 to reach 32766. One more
    // "p" is too long only because the prefix is counted.
    const std::string plain = "C:\\" + std::string(32766 - 7, 'p');
    const Case cases[] = {
        {"32766 units", ascii, ascii},
        {"32767 units", ascii + "a", ""},
        {"32766 units in 65525 bytes", accents, accents},
        {"32767 units in 16387 code points", pairs + smile, ""},
        {"32766 units in 16387 code points", pairs + "a", pairs + "a"},
        {"a plain path of 32762 units, asked about in its extended form", plain, "\\\\?\\" + plain},
        {"a plain path of 32763 units", plain + "p", ""},
    };
    // The paths are too long to show whole.
    const auto shown = [](const std::vector<std::string>& lines) {
        std::string out;
        for (const std::string& line : lines) {
            out += line.substr(0, 30) + "... (" + std::to_string(line.size()) + " bytes); ";
        }
        return out;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake::reset();
        bool isDirectory;
        const std::optional<Failure> failure = inspectPath(c.path, isDirectory);
        ASSERT_TRUE(failure);
        // Paths that are asked about do not exist on the fake machine, so they end with the open's
        // error 2. The message names the path as given, while the calls below name the form asked
        // about.
        const std::string expected = c.probe.empty() ? "GetFileAttributesEx " + c.path + ": system message 206"
                                                     : "CreateFile " + c.path + ": system message 2";
        const std::vector<std::string> calls = c.probe.empty()
                                                   ? std::vector<std::string>{}
                                                   : std::vector<std::string>{"probe " + c.probe, "open " + c.probe};
        // EXPECT_EQ would print both operands in full, tens of thousands of bytes; comparing
        // inside EXPECT_TRUE leaves the output to shown.
        EXPECT_TRUE(failure->message == expected) << shown({failure->message});
        EXPECT_TRUE(fake::machine().calls == calls) << shown(fake::machine().calls);
    }
}

}  // namespace
