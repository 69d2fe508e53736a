/*
 * Covers how a path becomes the program file to start: PATHEXT is split into extensions,
 * resolveExecutable tries the path and those extensions against the fake file system, and
 * quotePath renders the path for error messages. ResolveTest resets the fake machine before a
 * test, and its resolve helper folds success and failure into one string to compare.
 */
#include <gtest/gtest.h>

#include "process/quote_path.hpp"
#include "process/resolve_executable.hpp"
#include "tests/logic/fake_system.hpp"

namespace {

using Extensions = std::vector<std::string>;

TEST(ExecutableExtensions, FollowPathext) {
    // An empty value gives the four defaults, whereas ";" gives an empty list. Empty pieces are
    // skipped, a missing leading dot is added, letters are lowered beyond ASCII too, and blanks
    // are kept.
    const std::pair<const char*, Extensions> cases[] = {
        {"", {".com", ".exe", ".bat", ".cmd"}},
        {".COM;.EXE;.BAT;.CMD;.VBS", {".com", ".exe", ".bat", ".cmd", ".vbs"}},
        {"EXE;CMD", {".exe", ".cmd"}},
        {";", {}},
        {";;.Exe;;", {".exe"}},
        {".", {"."}},
        {". x ;..y", {". x ", "..y"}},
        {"ÉXE;.ŁÓDŹ;Ж", {".éxe", ".łódź", ".ж"}},
    };
    for (const auto& [pathext, extensions] : cases) {
        EXPECT_EQ(executableExtensions(pathext), extensions) << pathext;
    }
}

const char app[] = "C:\\Program Files/velmar-app/velmar-app.exe";
const char appQuoted[] = "\"C:\\\\Program Files/velmar-app/velmar-app.exe\"";

class ResolveTest : public ::testing::Test {
protected:
    void SetUp() override { fake::reset(); }
    static void entry(const std::string& path, bool isDirectory) { fake::machine().entries[path] = isDirectory; }
    static std::string resolve(const std::string& path) {
        // The marker shows that a failure leaves the output argument untouched.
        std::string resolved = "unset";
        if (auto failure = resolveExecutable(path, resolved)) {
            EXPECT_EQ(resolved, "unset");
            return "failure: " + failure->message;
        }
        return resolved;
    }
};

TEST_F(ResolveTest, AFileWithAnExtensionIsTakenAsItIs) {
    entry(app, false);
    EXPECT_EQ(resolve(app), app);
}

TEST_F(ResolveTest, ADirectoryFallsBackToTheExtensionsInOrder) {
    entry(app, true);
    EXPECT_EQ(resolve(app), std::string("failure: exec: ") + appQuoted + ": file does not exist");
    // Extensions are appended, not substituted, giving velmar-app.exe.bat. The default order puts
    // .bat before .cmd; the PATHEXT set below reverses it.
    entry(app + std::string(".bat"), false);
    entry(app + std::string(".cmd"), false);
    EXPECT_EQ(resolve(app), app + std::string(".bat"));
    fake::machine().environment["PATHEXT"] = ".CMD;.BAT";
    EXPECT_EQ(resolve(app), app + std::string(".cmd"));
}

TEST_F(ResolveTest, AnEmptyExtensionListChecksThePathAlone) {
    fake::machine().environment["PATHEXT"] = ";";
    entry(app, true);
    // This file must be ignored, since the empty list offers no .exe to append. The directory
    // itself is then refused, and once the entries are cleared the lookup's own error appears.
    entry(app + std::string(".exe"), false);
    EXPECT_EQ(resolve(app), std::string("failure: exec: ") + appQuoted + ": permission denied");
    fake::machine().entries.clear();
    EXPECT_EQ(resolve(app), std::string("failure: exec: ") + appQuoted + ": CreateFile " + app + ": system message 2");
}

TEST_F(ResolveTest, APathWithoutExtensionOnlyTriesTheList) {
    // The dot belongs to the folder v.1, so the name has no extension and this existing file is
    // passed over for velmar.exe.
    entry("C:\\v.1\\velmar", false);
    entry("C:\\v.1\\velmar.exe", false);
    EXPECT_EQ(resolve("C:\\v.1\\velmar"), "C:\\v.1\\velmar.exe");
}

TEST(QuotePath, EscapesWhatDoesNotPrint) {
    const std::pair<std::string, std::string> cases[] = {
        {"C:\\Users\\u\\AppData\\Local/Programs/velmar-app/velmar-app.exe",
         R"("C:\\Users\\u\\AppData\\Local/Programs/velmar-app/velmar-app.exe")"},
        {"say \"hi\"", R"("say \"hi\"")"},
        {"J\xc3\xbcrgen \xe6\x97\xa5\xf0\x9f\x98\x80", "\"J\xc3\xbcrgen \xe6\x97\xa5\xf0\x9f\x98\x80\""},
        {std::string("\a\b\f\n\r\t\v\x01\x1f\x7f", 10), R"("\a\b\f\n\r\t\v\x01\x1f\x7f")"},
        {std::string("nul\0x", 5), R"("nul\x00x")"},
        {"bad\xff\xc3", R"("bad\xff\xc3")"},
        {"lone\xed\xa0\x80", R"("lone\xed\xa0\x80")"},
        {"\xc2\x85\xc2\xa0\xe2\x80\x8b\xef\xbb\xbf", R"("\u0085\u00a0\u200b\ufeff")"},
        {"\xf3\xa0\x80\x81\xf4\x8f\xbf\xbf", R"("\U000e0001\U0010ffff")"},
        {"", R"("")"},
    };
    for (const auto& [path, quoted] : cases) {
        EXPECT_EQ(quotePath(path), quoted);
    }
}

}  // namespace
