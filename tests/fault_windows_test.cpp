// The Windows layer's failure branches and clean-ups, each forced by making
// one Windows call fail or come up short (tests/fault/faults.hpp). Each test
// checks what the user gets (the failure text with the system's message for
// the injected code, or the fallback) and that no handle is left behind.
// Windows code only.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "base/letter_case.hpp"
#include "base/system.hpp"
#include "base/wtf8.hpp"
#include "cmdline/cmdline.hpp"
#include "diaglog/diaglog.hpp"
#include "process/start_child.hpp"
#include "tests/fault/faults.hpp"
#include "tests/handles_windows.hpp"
#include "tests/launcher_fixture.hpp"

namespace {

using e2e::systemText;
using fault::Call;

// Goes through UTF-16 code units, which wchar_t holds one to one on Windows; narrow() is the way
// back, so unpaired surrogates can be carried as well.
std::wstring wide(const std::string& text) {
    const std::u16string units = utf16FromWtf8(text);
    return std::wstring(units.begin(), units.end());
}

std::string narrow(const std::wstring& text) { return wtf8FromUtf16(std::u16string(text.begin(), text.end())); }

// Gives each test a folder of its own in the temporary folder, holding an empty file.exe. The
// process id in the name keeps test programs that run at the same time apart. Faults are cleared
// at both ends, so that none armed by one test carries over into the next.
class FaultTest : public ::testing::Test {
protected:
    void SetUp() override {
        fault::reset();
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        root = narrow(temp) + "zelb faults " + std::to_string(GetCurrentProcessId());
        CreateDirectoryW(wide(root).c_str(), nullptr);
        file = root + "\\file.exe";
        const HANDLE created = CreateFileW(wide(file).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        CloseHandle(created);
    }
    void TearDown() override {
        fault::reset();
        DeleteFileW(wide(file).c_str());
        DeleteFileW(wide(root + "\\stderr.txt").c_str());
        // This removes only an empty folder, so a test that creates further files there has to
        // delete them itself.
        RemoveDirectoryW(wide(root).c_str());
    }

    // Runs the action and checks that the process has the same handles
    // afterwards (the system's handle table, by value and kind).
    void expectNoHandleLeft(const std::function<void()>& action) {
        const auto before = handles::ownHandles();
        action();
        const auto after = handles::ownHandles();
        // Without both snapshots there is nothing to compare. This ends only the helper, not the
        // test that called it.
        ASSERT_TRUE(before && after) << "the system's handle table cannot be read here";
        // Equality works both ways: an extra handle is a leak, and a missing one means that the
        // action closed a handle it did not own.
        EXPECT_EQ(*after, *before) << "handles left open or closed by the call";
    }

    static std::string recorder() {
        wchar_t self[MAX_PATH * 2];
        // The call returns the length without the NUL, which becomes the length of the string.
        const std::wstring path(self, GetModuleFileNameW(nullptr, self, MAX_PATH * 2));
        return narrow(path.substr(0, path.find_last_of(L'\\'))) + "\\record_child.exe";
    }

    std::string root;
    std::string file;
};

// ---- the child start ----

// Real handles for the child's output and error, so that all three standard
// handles are duplicated.
struct Streams {
    Streams(const std::string& path) {
        // The file deletes itself when its last handle closes, so the folder can be empty again by
        // the time TearDown removes it.
        output = CreateFileW(wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        // A second handle to the same file, with its own value, so that output and error are told
        // apart and each has to be closed.
        DuplicateHandle(GetCurrentProcess(), output, GetCurrentProcess(), &error, 0, FALSE, DUPLICATE_SAME_ACCESS);
    }
    ~Streams() {
        CloseHandle(error);
        CloseHandle(output);
    }
    HANDLE output = nullptr;
    HANDLE error = nullptr;
};

TEST_F(FaultTest, EachFailedStepOfTheStartIsOneLineAndLeavesNoHandle) {
    struct Case {
        const char* what;
        Call call;
        // Which call of that kind fails, counted from 1. The three duplicates are made in the
        // order input, output, error, so 2 means the output.
        int nth;
        DWORD error;
        const char* prefix;  // the text before the system's message; empty: "fork/exec PATH: "
        int creations;       // CreateProcessW calls made
    };
    // Only the last row gets as far as CreateProcessW. In the others a count of 0 shows that the
    // start stopped at the failed step and no child was created.
    const Case cases[] = {
        {"the null device", Call::CreateFileW, 1, ERROR_FILE_NOT_FOUND, "open NUL: ", 0},
        {"the duplicate of the input", Call::DuplicateHandle, 1, ERROR_NOT_ENOUGH_MEMORY, "", 0},
        {"the duplicate of the output", Call::DuplicateHandle, 2, ERROR_ACCESS_DENIED, "", 0},
        {"the duplicate of the error stream", Call::DuplicateHandle, 3, ERROR_TOO_MANY_OPEN_FILES, "", 0},
        {"the environment", Call::GetEnvironmentStringsW, 1, ERROR_NOT_ENOUGH_MEMORY, "", 0},
        {"the process creation", Call::CreateProcessW, 1, ERROR_ACCESS_DENIED, "", 1},
    };
    const std::string program = recorder();
    const Streams streams(root + "\\child output.txt");
    // Once before counting, so that what the system opens on first use is open.
    fault::fail(Call::CreateProcessW, 1, ERROR_ACCESS_DENIED);
    // The result is a failure, as wanted: the armed fault keeps this warm-up from starting a real
    // child.
    ASSERT_TRUE(startChild({program, "--zelb-import"}, streams.output, streams.error));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Also sets the call counts back to zero, so that the creations checked below are those of
        // this case alone.
        fault::reset();
        fault::fail(c.call, c.nth, c.error);
        expectNoHandleLeft([&] {
            const std::optional<Failure> failure =
                startChild({program, "--zelb-import"}, streams.output, streams.error);
            ASSERT_TRUE(failure);
            // With an empty prefix a refused creation reads "fork/exec PATH: " and the system's
            // message, while the null device's row brings its own "open NUL: ".
            const std::string prefix = *c.prefix ? c.prefix : "fork/exec " + program + ": ";
            EXPECT_EQ(failure->message, prefix + systemText(c.error));
        });
        EXPECT_EQ(fault::calls(Call::CreateProcessW), c.creations);
    }
}

// A stream whose handle names nothing is no failure: the child gets none.
TEST_F(FaultTest, ADuplicateRefusedForAnInvalidHandleIsNoFailure) {
    const Streams streams(root + "\\child output.txt");
    const std::string record = root + "\\record";
    // The child inherits this variable and learns from it where to write its record. It is cleared
    // right after the start, before any check can leave the test, so later tests do not see it.
    SetEnvironmentVariableW(L"ZELB_RECORD", wide(record).c_str());
    // The second duplicate is the output's. This one error code is treated as "no such stream",
    // whereas ERROR_ACCESS_DENIED at the same place fails the start in the test above.
    fault::fail(Call::DuplicateHandle, 2, ERROR_INVALID_HANDLE);
    const std::optional<Failure> failure = startChild({recorder(), "--zelb-import"}, streams.output, streams.error);
    SetEnvironmentVariableW(L"ZELB_RECORD", nullptr);
    ASSERT_FALSE(failure) << failure->message;
    const std::optional<e2e::Record> recorded = e2e::waitForRecord(wide(record));
    // Deleted before the check, so that a missing or unreadable record does not leave a file
    // behind in the folder.
    DeleteFileW(wide(record).c_str());
    ASSERT_TRUE(recorded);
    EXPECT_EQ(recorded->outputHandle, L"none");
}

// ---- the presence test ----

TEST_F(FaultTest, EachFailedCallOfThePresenceTestNamesItselfAndClosesWhatItOpened) {
    struct Case {
        const char* what;
        std::vector<std::tuple<Call, DWORD>> failures;  // each the first call of its kind
        const char* failedCall;                         // nothing: the entry is found
        DWORD error;
    };
    const Case cases[] = {
        {"attributes refused: the entry is opened instead",
         {{Call::GetFileAttributesExW, ERROR_ACCESS_DENIED}},
         nullptr,
         0},
        {"attributes and open refused",
         {{Call::GetFileAttributesExW, ERROR_ACCESS_DENIED}, {Call::CreateFileW, ERROR_ACCESS_DENIED}},
         "CreateFile",
         ERROR_ACCESS_DENIED},
        {"the opened entry's information refused",
         {{Call::GetFileAttributesExW, ERROR_ACCESS_DENIED},
          {Call::GetFileInformationByHandle, ERROR_INVALID_FUNCTION}},
         "GetFileInformationByHandle",
         ERROR_INVALID_FUNCTION},
        {"attributes locked by a sharing violation: the folder's listing is searched",
         {{Call::GetFileAttributesExW, ERROR_SHARING_VIOLATION}},
         nullptr,
         0},
        {"attributes locked and the search refused",
         {{Call::GetFileAttributesExW, ERROR_SHARING_VIOLATION}, {Call::FindFirstFileW, ERROR_ACCESS_DENIED}},
         "FindFirstFile",
         ERROR_ACCESS_DENIED},
    };
    bool isDirectory = true;
    // Run once without faults: it shows that the file is found at all, and what the system opens
    // on first use is then open before handles are counted.
    ASSERT_FALSE(inspectPath(file, isDirectory));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fault::reset();
        for (const auto& [call, error] : c.failures) {
            fault::fail(call, 1, error);
        }
        expectNoHandleLeft([&] {
            // Starts as the wrong answer, so the check for false below passes only if the call
            // really wrote the result.
            isDirectory = true;
            const std::optional<Failure> failure = inspectPath(file, isDirectory);
            if (c.failedCall) {
                ASSERT_TRUE(failure);
                // The parentheses make a std::string first; two plain character pointers could not
                // be added.
                EXPECT_EQ(failure->message, c.failedCall + (" " + file) + ": " + systemText(c.error));
            } else {
                EXPECT_FALSE(failure) << failure->message;
                EXPECT_FALSE(isDirectory);
            }
        });
        // Each handle opened was closed, once.
        const std::string failed = c.failedCall ? c.failedCall : "";
        // The comparison counts as 1 when the open itself was refused, since that call gave no
        // handle to close. With one refused open, 1 - 1 expects no close; when only the
        // information is refused, 1 - 0 expects one.
        EXPECT_EQ(fault::calls(Call::CloseHandle), fault::calls(Call::CreateFileW) - (failed == "CreateFile"));
        // The same sum for searches, which are closed by FindClose rather than CloseHandle.
        EXPECT_EQ(fault::calls(Call::FindClose), fault::calls(Call::FindFirstFileW) - (failed == "FindFirstFile"));
    }
}

TEST_F(FaultTest, ARelativePathWithoutAFullFormIsAFailure) {
    wchar_t previous[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, previous);
    // From this folder the relative name does exist, so the failure can come only from the
    // injected error and not from a missing file.
    SetCurrentDirectoryW(wide(root).c_str());
    fault::fail(Call::GetFullPathNameW, 1, ERROR_FILENAME_EXCED_RANGE);
    bool isDirectory = true;
    const std::optional<Failure> failure = inspectPath("file.exe", isDirectory);
    // Put back before the checks, because Windows does not remove a folder that is a process's
    // current one and TearDown would leave it behind.
    SetCurrentDirectoryW(previous);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message, "GetFullPathName file.exe: " + systemText(ERROR_FILENAME_EXCED_RANGE));
}

// ---- the system's messages ----

TEST_F(FaultTest, AMessageMissingInEnglishComesInTheDefaultLanguageElseAsANumber) {
    fault::fail(Call::FormatMessageW, 1, ERROR_RESOURCE_LANG_NOT_FOUND);
    EXPECT_EQ(systemMessage(ERROR_ACCESS_DENIED), systemText(ERROR_ACCESS_DENIED));
    // One call for the English text that is refused and one for the default language, which
    // succeeds.
    EXPECT_EQ(fault::calls(Call::FormatMessageW), 2);

    fault::reset();
    fault::fail(Call::FormatMessageW, 1, ERROR_RESOURCE_LANG_NOT_FOUND);
    fault::fail(Call::FormatMessageW, 2, ERROR_MR_MID_NOT_FOUND);
    // With both lookups refused only the code is left; ERROR_ACCESS_DENIED is 5.
    EXPECT_EQ(systemMessage(ERROR_ACCESS_DENIED), "winapi error #5");
}

// ---- the environment and the launcher's own arguments ----

TEST_F(FaultTest, AVariableThatGrowsBetweenCallsIsReadWhole) {
    const std::string value(100, 'v');
    SetEnvironmentVariableW(L"ZELB_GROWING", wide(value).c_str());
    // Too small for 100, then for 300, as if the value grew twice.
    fault::shorten(Call::GetEnvironmentVariableW, 1, 101);
    fault::shorten(Call::GetEnvironmentVariableW, 2, 301);
    EXPECT_EQ(readEnvironmentVariable("ZELB_GROWING"), value);
    // The first two reads report needing 101 and 301 units, NUL included. The third is not altered
    // and gives the real 100 characters, so the result must take its length from the last read and
    // not from the larger buffer.
    EXPECT_EQ(fault::calls(Call::GetEnvironmentVariableW), 3);
    SetEnvironmentVariableW(L"ZELB_GROWING", nullptr);
}

TEST_F(FaultTest, AnEmptyCommandLineGivesTheWholeProgramPathEvenWhenTheFirstReadIsCut) {
    wchar_t self[MAX_PATH * 2];
    const std::wstring path(self, GetModuleFileNameW(nullptr, self, MAX_PATH * 2));
    fault::shorten(Call::GetCommandLineW, 1, 0);
    fault::shorten(Call::GetModuleFileNameW, 1, MAX_PATH);  // a full buffer: the path may have been cut
    // A count of zero and a null array show that the path comes from the Windows calls and not
    // from main's arguments.
    EXPECT_EQ(ownArguments(0, nullptr), ArgumentList{narrow(path)});
    EXPECT_EQ(fault::calls(Call::GetModuleFileNameW), 2);
}

TEST_F(FaultTest, AFailedCaseMappingLeavesTheTextAsItIs) {
    fault::fail(Call::LCMapStringEx, 1, ERROR_INVALID_PARAMETER);
    EXPECT_EQ(upperCase(u"Path"), u"Path");
    // The fault hit only the first call. The second maps normally, which shows that the failed
    // result was not kept.
    EXPECT_EQ(upperCase(u"Path"), u"PATH");
}

// ---- standard error ----

TEST_F(FaultTest, TheConsoleGetsTheRestAfterAPartialWriteAndNothingAfterAFailedOrEmptyOne) {
    fault::fakeConsole();
    fault::shorten(Call::WriteConsoleW, 1, 3);
    writeStandardError("line one\n");
    // Three units are accepted first, so the second write must begin at the fourth and carry the
    // remaining six.
    EXPECT_EQ(fault::consolePieces(), (std::vector<std::u16string>{u"lin", u"e one\n"}));

    // The first round fails the write outright, the second lets it succeed with nothing written.
    // Trying again after the latter could go on for ever, so both must end after one call.
    for (const bool fails : {true, false}) {
        fault::reset();
        fault::fakeConsole();
        if (fails) {
            fault::fail(Call::WriteConsoleW, 1, ERROR_NO_DATA);
        } else {
            fault::shorten(Call::WriteConsoleW, 1, 0);
        }
        writeStandardError("line two\n");
        EXPECT_EQ(fault::calls(Call::WriteConsoleW), 1) << "a write that fails or writes nothing ends the line";
    }
}

TEST_F(FaultTest, TheConsoleNeverGetsHalfASurrogatePair) {
    fault::fakeConsole();
    // U+1F600 across the end of the first 16000-unit piece.
    const std::string line = std::string(15999, 'a') + "\xF0\x9F\x98\x80" + "b\n";
    writeStandardError(line);
    const std::vector<std::u16string>& pieces = fault::consolePieces();
    ASSERT_EQ(pieces.size(), 2u);
    // The pair takes units 16000 and 16001, so a cut after 16000 would split it. The first piece
    // therefore stops one unit early, and the whole pair opens the second.
    EXPECT_EQ(pieces[0], std::u16string(15999, u'a'));
    EXPECT_EQ(pieces[1], u"\U0001F600b\n");
}

// Standard error redirected to a file for the action; what the file holds.
std::string redirected(const std::string& path, const std::function<void()>& action) {
    const HANDLE saved = GetStdHandle(STD_ERROR_HANDLE);
    const HANDLE target =
        CreateFileW(wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    SetStdHandle(STD_ERROR_HANDLE, target);
    action();
    // Restored before the target is closed, so that standard error never names a closed handle.
    SetStdHandle(STD_ERROR_HANDLE, saved);
    CloseHandle(target);
    // Read only after the handle is closed, because the file was opened without sharing for
    // deletion or writing.
    return e2e::readFile(wide(path));
}

TEST_F(FaultTest, ARedirectedStreamGetsTheRestAfterAShortWriteAndNothingAfterAFailedOne) {
    const std::string path = root + "\\stderr.txt";
    EXPECT_EQ(redirected(path,
                         [] {
                             // The fault is armed inside the action, when the file is already
                             // open. The first write takes "line" and the second has to supply "
                             // one" and the line end.
                             fault::shorten(Call::WriteFile, 1, 4);
                             writeStandardError("line one\n");
                         }),
              "line one\n");
    EXPECT_EQ(fault::calls(Call::WriteFile), 2);

    fault::reset();
    EXPECT_EQ(redirected(path,
                         [] {
                             fault::fail(Call::WriteFile, 1, ERROR_NO_DATA);
                             writeStandardError("line two\n");
                         }),
              "");
    EXPECT_EQ(fault::calls(Call::WriteFile), 1);

    fault::reset();
    EXPECT_EQ(redirected(path,
                         [] {
                             // A write that succeeds with 0 bytes made no progress, so it ends the
                             // line just as a failed one does.
                             fault::shorten(Call::WriteFile, 1, 0);
                             writeStandardError("line three\n");
                         }),
              "");
    EXPECT_EQ(fault::calls(Call::WriteFile), 1);
}

}  // namespace
