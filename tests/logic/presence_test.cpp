// The presence test's decisions, driven through every branch by made-up
// answers of the file system.
#include <gtest/gtest.h>

#include "base/system.hpp"
#include "tests/logic/fake_system.hpp"

namespace {

const char path[] = "C:\\Program Files/velmar-app/velmar-app.exe";

EntryAnswer failed(const char* call, unsigned long error) {
    return {.failedCall = call, .error = error, .sharingViolation = error == 32};
}
const EntryAnswer file{};
const EntryAnswer directory{.isDirectory = true};
const EntryAnswer link{.isReparsePoint = true};

struct Case {
    const char* what;
    std::optional<EntryAnswer> attributes, search, open;
    const char* outcome;  // "file", "folder", or the failure's message
    std::vector<std::string> calls;
};

std::string p(const char* call) { return std::string(call) + " " + path; }

TEST(PresenceTest, DecidesFromTheAnswersOfTheFileSystem) {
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
        EXPECT_EQ(failure ? failure->message : isDirectory ? "folder" : "file", c.outcome);
        EXPECT_EQ(fake::machine().calls, c.calls);
    }
}

// A path that is not absolute must also have a full form.
TEST(PresenceTest, RelativePathsNeedAFullForm) {
    fake::reset();
    fake::machine().entries["rel/velmar-app.exe"] = false;
    EXPECT_TRUE(isPresent("rel/velmar-app.exe"));
    EXPECT_EQ(fake::machine().calls, (std::vector<std::string>{"probe rel/velmar-app.exe", "full rel/velmar-app.exe"}));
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
    const std::string folder = "C:\\" + std::string(250, 'f');
    const std::string given = folder + "/velmar-app.exe";
    const std::string extended = "\\\\?\\" + folder + "\\velmar-app.exe";
    fake::machine().attributeAnswers[extended] = link;
    bool isDirectory;
    const std::optional<Failure> failure = inspectPath(given, isDirectory);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message, "CreateFile " + given + ": system message 2");
    EXPECT_EQ(fake::machine().calls, (std::vector<std::string>{"probe " + extended, "open " + extended}));
}

}  // namespace
