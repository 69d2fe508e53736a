// The Windows layer's failure branches and clean-ups, each forced by making
// one Windows call fail or come up short (tests/platform/fault/faults.hpp). Each test
// checks what the user gets (the failure text with the system's message for
// the injected code, or the fallback) and that no handle is left behind.
// The guide's samples of two of these failures are checked here too.
// Windows code only.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "base/letter_case.hpp"
#include "base/system.hpp"
#include "base/wtf8.hpp"
#include "cmd/zelb-import/launch.hpp"
#include "cmdline/cmdline.hpp"
#include "diaglog/diaglog.hpp"
#include "process/start_child.hpp"
#include "tests/platform/fault/faults.hpp"
#include "tests/platform/handles_windows.hpp"
#include "tests/platform/launcher_fixture.hpp"
#include "tests/platform/text_windows.hpp"
#include "tests/release/guide_windows.hpp"

namespace {

using e2e::systemText;
using fault::Call;

// Standard error redirected to a file for the action; what the file holds.
std::string redirected(const std::string& path, const std::function<void()>& action) {
    const HANDLE saved = GetStdHandle(STD_ERROR_HANDLE);
    const HANDLE target =
        CreateFileW(wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    SetStdHandle(STD_ERROR_HANDLE, target);
    action();
    SetStdHandle(STD_ERROR_HANDLE, saved);
    CloseHandle(target);
    return e2e::readFile(wide(path));
}

class FaultTest : public ::testing::Test {
protected:
    void SetUp() override {
        fault::reset();
        const std::wstring temp = e2e::temporaryFolder();
        ASSERT_FALSE(temp.empty());
        root = narrow(temp) + "zelb faults " + std::to_string(GetCurrentProcessId());
        CreateDirectoryW(wide(root).c_str(), nullptr);
        file = root + "\\file.exe";
        const HANDLE created = CreateFileW(wide(file).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        CloseHandle(created);
    }
    void TearDown() override {
        fault::reset();
        if (!installed.empty()) {
            SetEnvironmentVariableW(L"LOCALAPPDATA", nullptr);
            SetEnvironmentVariableW(L"ZELB_RECORD", nullptr);
            if (childStarted) {
                e2e::waitForRecord(wide(record()));  // the child writes it, then ends
            }
            DeleteFileW(wide(record()).c_str());
            DeleteFileW(wide(installed).c_str());
            RemoveDirectoryW(wide(root + "\\Programs\\velmar-app").c_str());
            RemoveDirectoryW(wide(root + "\\Programs").c_str());
        }
        DeleteFileW(wide(file).c_str());
        DeleteFileW(wide(root + "\\stderr.txt").c_str());
        RemoveDirectoryW(wide(root).c_str());
    }

    // Runs the action and checks that the process has the same handles
    // afterwards (the system's handle table, by value and kind).
    void expectNoHandleLeft(const std::function<void()>& action) {
        const auto before = handles::ownHandles();
        action();
        const auto after = handles::ownHandles();
        if (!before || !after) {
            GTEST_SKIP() << handles::hiddenTable;
        }
        EXPECT_EQ(handles::changes(*before, *after), "") << "by the call";
    }

    // Installs the recording program as velmar-app under this test's
    // per-user folder, which LOCALAPPDATA then names; its path as the
    // launcher's search writes it.
    std::string installVelmarApp() {
        const std::string folder = root + "\\Programs\\velmar-app";
        CreateDirectoryW(wide(root + "\\Programs").c_str(), nullptr);
        CreateDirectoryW(wide(folder).c_str(), nullptr);
        installed = folder + "\\velmar-app.exe";
        EXPECT_TRUE(CopyFileW(wide(recorder()).c_str(), wide(installed).c_str(), FALSE));
        SetEnvironmentVariableW(L"LOCALAPPDATA", wide(root).c_str());
        SetEnvironmentVariableW(L"ZELB_RECORD", wide(record()).c_str());
        return root + "/Programs/velmar-app/velmar-app.exe";
    }
    std::string record() const { return root + "\\record"; }

    // The launcher's sequence from search to start, in this process, with
    // standard error redirected: the status it ended with (nothing when it
    // returned, the child started) and what it wrote.
    struct Run {
        std::optional<unsigned> status;
        std::string error;
        int allocations = 0;                          // counted when the process ended
        int creations = 0;                            // CreateProcessW calls
        std::vector<fault::ProcessCreation> created;  // what each of them got
    };
    Run runLauncherHere(const std::function<void()>& plan) {
        Run run;
        ArgumentList arguments = {"zelb-import", "one", "two three", ""};
        run.error = redirected(root + "\\stderr.txt", [&] {
            fault::reset();
            fault::catchExits();
            plan();
            try {
                runLauncher(std::move(arguments));
                childStarted = true;
            } catch (const fault::ProcessExit& exit) {
                run.allocations = fault::calls(Call::HeapAlloc);
                run.status = exit.status;
            }
            run.creations = fault::calls(Call::CreateProcessW);
            run.created = fault::takeProcessCreations();
            fault::reset();  // a plan left over would fail the test's own calls
        });
        return run;
    }

    static std::string recorder() {
        wchar_t self[MAX_PATH * 2];
        const std::wstring path(self, GetModuleFileNameW(nullptr, self, MAX_PATH * 2));
        return narrow(path.substr(0, path.find_last_of(L'\\'))) + "\\record_child.exe";
    }

    std::string root;
    std::string file;
    std::string installed;
    bool childStarted = false;
};

// ---- the child start ----

// Real handles for the child's output and error, so that all three standard
// handles are duplicated.
struct Streams {
    Streams(const std::string& path) {
        output = CreateFileW(wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        DuplicateHandle(GetCurrentProcess(), output, GetCurrentProcess(), &error, 0, FALSE, DUPLICATE_SAME_ACCESS);
    }
    ~Streams() {
        CloseHandle(error);
        CloseHandle(output);
    }
    HANDLE output = nullptr;
    HANDLE error = nullptr;
};

TEST_F(FaultTest, EachFailedStepOfTheStartIsOneLineStatusOneAndLeavesNoHandle) {
    struct Case {
        const char* what;
        Call call;
        int nth;
        DWORD error;
        const char* prefix;  // the text before the system's message; empty: "fork/exec PATH: "
        int creations;       // CreateProcessW calls made
    };
    const Case cases[] = {
        {"the null device", Call::CreateFileW, 1, ERROR_FILE_NOT_FOUND, "open NUL: ", 0},
        {"the duplicate of the input", Call::DuplicateHandle, 1, ERROR_NOT_ENOUGH_MEMORY, "", 0},
        {"the duplicate of the output", Call::DuplicateHandle, 2, ERROR_ACCESS_DENIED, "", 0},
        {"the duplicate of the error stream", Call::DuplicateHandle, 3, ERROR_TOO_MANY_OPEN_FILES, "", 0},
        {"the environment", Call::GetEnvironmentStringsW, 1, ERROR_NOT_ENOUGH_MEMORY, "", 0},
        {"the process creation", Call::CreateProcessW, 1, ERROR_ACCESS_DENIED, "", 1},
    };
    const std::string program = installVelmarApp();
    // Once before counting, so that what the system opens on first use is open.
    runLauncherHere([] { fault::fail(Call::CreateProcessW, 1, ERROR_ACCESS_DENIED); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Run run;
        expectNoHandleLeft([&] { run = runLauncherHere([&] { fault::fail(c.call, c.nth, c.error); }); });
        EXPECT_EQ(run.status, 1u);
        const std::string prefix = *c.prefix ? c.prefix : "fork/exec " + program + ": ";
        EXPECT_TRUE(e2e::isStamped(run.error)) << run.error;
        EXPECT_EQ(e2e::withoutStamps(run.error), "Command finished with error: " + prefix + systemText(c.error) + "\n");
        EXPECT_EQ(run.creations, c.creations);
    }
}

// A stream whose handle names nothing is no failure: the child gets none.
TEST_F(FaultTest, ADuplicateRefusedForAnInvalidHandleIsNoFailure) {
    const Streams streams(root + "\\child output.txt");
    const std::string record = root + "\\record";
    SetEnvironmentVariableW(L"ZELB_RECORD", wide(record).c_str());
    fault::fail(Call::DuplicateHandle, 2, ERROR_INVALID_HANDLE);
    const std::optional<Failure> failure = startChild({recorder(), "--zelb-import"}, streams.output, streams.error);
    SetEnvironmentVariableW(L"ZELB_RECORD", nullptr);
    ASSERT_FALSE(failure) << failure->message;
    const std::optional<e2e::Record> recorded = e2e::waitForRecord(wide(record));
    DeleteFileW(wide(record).c_str());
    ASSERT_TRUE(recorded);
    EXPECT_EQ(recorded->outputHandle, L"none");
}

// CreateProcessW is handed the program's plain path when that fits in
// MAX_PATH (259 units before the terminator), else its \\?\ form, without
// which Windows refuses a longer path; a path given in the \\?\ form stays
// in it, with backslashes only. (Wine starts plain long paths too, so only
// the call's arguments show the difference.) The call is made to fail: a
// path the system cannot start is no obstacle to reading what it received.
TEST_F(FaultTest, TheStartGetsThePlainPathUpTo259UnitsElseTheExtendedForm) {
    if (root.size() + 17 > 259) {
        GTEST_SKIP() << "the test's folder (" << root << ") is " << root.size()
                     << " bytes: no room for a name in a candidate of 259 (a shorter TEMP makes room)";
    }
    const auto longFolder = [&](std::size_t candidateLength) {
        return root + "\\" + std::string(candidateLength - root.size() - 16, 'p');
    };
    struct Case {
        const char* what;
        std::string folder;  // made on disk, with the file velmar-app.exe in it
        std::string path;    // the candidate started
        std::string application;
    };
    const std::string shortFolder = root + "\\short";
    const Case cases[] = {
        {"short", shortFolder, shortFolder + "\\velmar-app.exe", shortFolder + "\\velmar-app.exe"},
        {"259 units", longFolder(259), longFolder(259) + "\\velmar-app.exe", longFolder(259) + "\\velmar-app.exe"},
        {"260 units", longFolder(260), longFolder(260) + "\\velmar-app.exe",
         "\\\\?\\" + longFolder(260) + "\\velmar-app.exe"},
        {"300 units with a slash", longFolder(300), longFolder(300) + "/velmar-app.exe",
         "\\\\?\\" + longFolder(300) + "\\velmar-app.exe"},
        {"short in the extended form", shortFolder, "\\\\?\\" + shortFolder + "/velmar-app.exe",
         "\\\\?\\" + shortFolder + "\\velmar-app.exe"},
    };
    ASSERT_EQ(wide(cases[1].path).size(), 259u);
    const auto shown = [](const std::u16string& text) { return narrow(std::wstring(text.begin(), text.end())); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::wstring made = e2e::literalPath(wide(c.folder + "\\velmar-app.exe"));
        e2e::makeFolders(wide(c.folder));
        CloseHandle(CreateFileW(made.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        fault::reset();
        fault::fail(Call::CreateProcessW, 1, ERROR_ACCESS_DENIED);
        const std::optional<Failure> failure = startChild({c.path, "--zelb-import"}, nullptr, nullptr);
        e2e::removeTree(wide(c.folder));
        EXPECT_TRUE(failure);
        const std::vector<fault::ProcessCreation>& creations = fault::processCreations();
        ASSERT_EQ(creations.size(), 1u);
        EXPECT_EQ(shown(creations[0].application), c.application);
        EXPECT_EQ(shown(creations[0].commandLine), "\"" + c.path + "\" --zelb-import");
        EXPECT_TRUE(creations[0].inheritsHandles);
        EXPECT_EQ(creations[0].flags, static_cast<DWORD>(CREATE_UNICODE_ENVIRONMENT));
        EXPECT_EQ(creations[0].startupFlags, static_cast<DWORD>(STARTF_USESTDHANDLES));
    }
}

// The pseudo-handles stand for the caller's own objects. Given as the
// output or the error stream, each reaches CreateProcessW as that very
// value, never as a duplicate: a duplicate would name the launcher's own
// process, thread or token, which is no stream, so the child would get none
// where Windows hands it the value. (Under Wine the child gets zero either
// way, so only the call's arguments show it.) The call is made to fail: what
// it received is all that counts.
TEST_F(FaultTest, AStartHandsCreateProcessEachPseudoHandleItself) {
    const std::pair<LONG_PTR, const char*> pseudoHandles[] = {
        {-1, "the current process (also INVALID_HANDLE_VALUE)"},
        {-2, "the current thread"},
        {-3, "the current session"},
        {-4, "the process token"},
        {-5, "the thread token"},
        {-6, "the thread's effective token"},
    };
    for (const auto& [value, what] : pseudoHandles) {
        const HANDLE pseudo = reinterpret_cast<HANDLE>(value);
        for (const bool asError : {false, true}) {
            SCOPED_TRACE(std::to_string(value) + ", " + what + (asError ? ", as the error stream" : ", as the output"));
            fault::reset();
            fault::fail(Call::CreateProcessW, 1, ERROR_ACCESS_DENIED);
            const HANDLE output = asError ? nullptr : pseudo;
            const HANDLE error = asError ? pseudo : nullptr;
            EXPECT_TRUE(startChild({file, "--zelb-import"}, output, error));
            const std::vector<fault::ProcessCreation>& creations = fault::processCreations();
            ASSERT_EQ(creations.size(), 1u);
            EXPECT_EQ(creations[0].startupFlags, static_cast<DWORD>(STARTF_USESTDHANDLES));
            EXPECT_EQ(creations[0].output, output);
            EXPECT_EQ(creations[0].error, error);
            EXPECT_EQ(fault::calls(Call::DuplicateHandle), 1) << "only the null device, as the input, is duplicated";
        }
    }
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
    const auto plan = [](const Case& c) {
        fault::reset();
        for (const auto& [call, error] : c.failures) {
            fault::fail(call, 1, error);
        }
    };
    // Each case once before counting, so that what the system opens on
    // first use (the texts of its messages among it) is open.
    bool isDirectory = true;
    ASSERT_FALSE(inspectPath(file, isDirectory));
    for (const Case& c : cases) {
        plan(c);
        inspectPath(file, isDirectory);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        plan(c);
        expectNoHandleLeft([&] {
            isDirectory = true;
            const std::optional<Failure> failure = inspectPath(file, isDirectory);
            if (c.failedCall) {
                ASSERT_TRUE(failure);
                EXPECT_EQ(failure->message, c.failedCall + (" " + file) + ": " + systemText(c.error));
            } else {
                EXPECT_FALSE(failure) << failure->message;
                EXPECT_FALSE(isDirectory);
            }
        });
        // Each handle opened was closed, once.
        const std::string failed = c.failedCall ? c.failedCall : "";
        EXPECT_EQ(fault::calls(Call::CloseHandle), fault::calls(Call::CreateFileW) - (failed == "CreateFile"));
        EXPECT_EQ(fault::calls(Call::FindClose), fault::calls(Call::FindFirstFileW) - (failed == "FindFirstFile"));
    }
}

// A folder where the program should be, whose attributes the system refuses
// to read: the presence test opens it and learns from the handle that it is
// a folder. The search finds it; the executable check refuses it as a
// folder ("permission denied", or, with the PATHEXT extensions tried after
// it, "file does not exist"); nothing is started.
TEST_F(FaultTest, AFolderKnownOnlyThroughItsHandleIsFoundButNeverStarted) {
    const std::string folder = root + "\\Programs\\velmar-app\\velmar-app.exe";
    e2e::makeFolders(wide(folder));
    SetEnvironmentVariableW(L"LOCALAPPDATA", wide(root).c_str());
    const auto refuseAttributes = [] {
        for (int nth = 1; nth <= 8; ++nth) {
            fault::fail(Call::GetFileAttributesExW, nth, ERROR_ACCESS_DENIED);
        }
    };

    refuseAttributes();
    bool isDirectory = false;
    const std::optional<Failure> failure = inspectPath(folder, isDirectory);
    EXPECT_FALSE(failure) << failure->message;
    EXPECT_TRUE(isDirectory);
    EXPECT_EQ(fault::calls(Call::GetFileInformationByHandle), 1) << "read through its handle";

    std::string quoted = "\"";
    for (const char c : root + "/Programs/velmar-app/velmar-app.exe") {
        quoted += c == '\\' ? "\\\\" : std::string(1, c);
    }
    quoted += '"';
    wchar_t saved[1024];
    const DWORD savedLength = GetEnvironmentVariableW(L"PATHEXT", saved, 1024);
    const std::pair<const wchar_t*, const char*> cases[] = {{L";", "permission denied"},
                                                            {L".COM;.EXE", "file does not exist"}};
    for (const auto& [pathext, reason] : cases) {
        SCOPED_TRACE(reason);
        SetEnvironmentVariableW(L"PATHEXT", pathext);
        const Run run = runLauncherHere(refuseAttributes);
        EXPECT_EQ(run.status, 1u);
        EXPECT_EQ(e2e::withoutStamps(run.error), "Command finished with error: exec: " + quoted + ": " + reason + "\n");
        EXPECT_EQ(run.creations, 0);
    }
    SetEnvironmentVariableW(L"PATHEXT", savedLength > 0 && savedLength < 1024 ? saved : nullptr);
    SetEnvironmentVariableW(L"LOCALAPPDATA", nullptr);
    e2e::removeTree(wide(root + "\\Programs"));
}

TEST_F(FaultTest, ARelativePathWithoutAFullFormIsAFailure) {
    wchar_t previous[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, previous);
    SetCurrentDirectoryW(wide(root).c_str());
    fault::fail(Call::GetFullPathNameW, 1, ERROR_FILENAME_EXCED_RANGE);
    bool isDirectory = true;
    const std::optional<Failure> failure = inspectPath("file.exe", isDirectory);
    SetCurrentDirectoryW(previous);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message, "GetFullPathName file.exe: " + systemText(ERROR_FILENAME_EXCED_RANGE));
}

// ---- the system's messages ----

TEST_F(FaultTest, AMessageMissingInEnglishComesInTheDefaultLanguageElseAsANumber) {
    fault::fail(Call::FormatMessageW, 1, ERROR_RESOURCE_LANG_NOT_FOUND);
    EXPECT_EQ(systemMessage(ERROR_ACCESS_DENIED), e2e::systemTextIn(ERROR_ACCESS_DENIED, 0).value_or("(none)"));
    EXPECT_EQ(fault::calls(Call::FormatMessageW), 2);

    fault::reset();
    fault::fail(Call::FormatMessageW, 1, ERROR_RESOURCE_LANG_NOT_FOUND);
    fault::fail(Call::FormatMessageW, 2, ERROR_MR_MID_NOT_FOUND);
    EXPECT_EQ(systemMessage(ERROR_ACCESS_DENIED), "winapi error #5");
}

// The message is read into a buffer of 300 units: one of 299, which fills it
// with its terminator, comes whole, line end trimmed and nothing else, from
// the call in English or from the one in the default language; one a unit
// longer fits in neither, and the code is given as a number. (Wine's own
// messages are far shorter, so the texts are planned here.)
TEST_F(FaultTest, AMessageComesWholeUpTo299UnitsAndALongerOneAsTheNumber) {
    const std::u16string fits = std::u16string(295, u'm') + u"\u00e9 \r\n";
    ASSERT_EQ(fits.size(), 299u);
    const std::string shown = std::string(295, 'm') + "\xC3\xA9 ";
    struct Case {
        const char* what;
        bool englishMissing;  // the first call, in English, fails
        std::u16string text;  // given by every other call
        std::string expected;
    };
    const Case cases[] = {
        {"299 units in English", false, fits, shown},
        {"299 units in the default language", true, fits, shown},
        {"300 units", false, u"m" + fits, "winapi error #5"},
    };
    constexpr DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ARGUMENT_ARRAY | FORMAT_MESSAGE_IGNORE_INSERTS;
    const DWORD english = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fault::reset();
        if (c.englishMissing) {
            fault::fail(Call::FormatMessageW, 1, ERROR_RESOURCE_LANG_NOT_FOUND);
        }
        for (int nth = c.englishMissing ? 2 : 1; nth <= 2; ++nth) {
            fault::giveMessage(nth, c.text);
        }
        EXPECT_EQ(systemMessage(ERROR_ACCESS_DENIED), c.expected);
        const std::vector<fault::MessageRequest>& requests = fault::messageRequests();
        ASSERT_EQ(requests.size(), c.englishMissing || c.text != fits ? 2u : 1u);
        for (std::size_t i = 0; i < requests.size(); ++i) {
            EXPECT_EQ(requests[i].flags, flags);
            EXPECT_EQ(requests[i].language, i == 0 ? english : 0);
            EXPECT_EQ(requests[i].size, 300u);
        }
    }
}

// ---- the environment and the launcher's own arguments ----

TEST_F(FaultTest, AVariableThatGrowsBetweenCallsIsReadWhole) {
    const std::string value(100, 'v');
    SetEnvironmentVariableW(L"ZELB_GROWING", wide(value).c_str());
    // Too small for 100, then for 300, as if the value grew twice.
    fault::shorten(Call::GetEnvironmentVariableW, 1, 101);
    fault::shorten(Call::GetEnvironmentVariableW, 2, 301);
    EXPECT_EQ(readEnvironmentVariable("ZELB_GROWING"), value);
    EXPECT_EQ(fault::calls(Call::GetEnvironmentVariableW), 3);
    SetEnvironmentVariableW(L"ZELB_GROWING", nullptr);
}

// CreateProcessW gets the launcher's own environment, merged by name as
// Windows compares names, and nothing else; the child sees those entries, in
// their order, and beyond them only those the system sets in every process
// (e2e::isWineName names each, with its reason).
TEST_F(FaultTest, CreateProcessWGetsTheOwnEnvironmentMergedAndTheChildSeesIt) {
    installVelmarApp();
    const std::u16string local = u"LOCALAPPDATA=" + utf16FromWtf8(root);
    const std::u16string recording = u"ZELB_RECORD=" + utf16FromWtf8(record());
    const auto blockOf = [](const std::vector<std::u16string>& entries) {
        std::u16string block;
        for (const std::u16string& entry : entries) {
            block += entry + u'\0';
        }
        return block + u'\0';
    };
    const std::u16string given = blockOf({u"=C:=C:\\one", u"ZELB_CASE=first", u"no equals sign", local, recording,
                                          u"zelb_case=second", u"\u03a9MEGA=1", u"\u03c9mega=2", u"\u0416UK=1"});
    const std::vector<std::u16string> merged = {u"=C:=C:\\one", u"zelb_case=second", u"no equals sign", local,
                                                recording,      u"\u03c9mega=2",     u"\u0416UK=1"};
    const Run run = runLauncherHere([&] { fault::giveEnvironment(1, given); });
    EXPECT_FALSE(run.status) << run.error;
    ASSERT_EQ(run.created.size(), 1u);
    EXPECT_TRUE(run.created[0].environment == blockOf(merged));
    const std::optional<e2e::Record> recorded = e2e::waitForRecord(wide(record()));
    ASSERT_TRUE(recorded);
    std::vector<std::wstring> seen;
    for (const std::u16string& entry : merged) {
        seen.emplace_back(entry.begin(), entry.end());
    }
    EXPECT_EQ(recorded->environment, seen);
}

TEST_F(FaultTest, AnEmptyCommandLineGivesTheWholeProgramPathEvenWhenTheFirstReadIsCut) {
    wchar_t self[MAX_PATH * 2];
    const std::wstring path(self, GetModuleFileNameW(nullptr, self, MAX_PATH * 2));
    fault::shorten(Call::GetCommandLineW, 1, 0);
    fault::shorten(Call::GetModuleFileNameW, 1, MAX_PATH);  // a full buffer: the path may have been cut
    EXPECT_EQ(ownArguments(0, nullptr), ArgumentList{narrow(path)});
    EXPECT_EQ(fault::calls(Call::GetModuleFileNameW), 2);
}

// Windows hands a process at most 32767 units; should no terminator come,
// the reading stops at 65535.
TEST_F(FaultTest, TheOwnCommandLineIsReadNoFurtherThanWindowsCanHandIt) {
    fault::shorten(Call::GetCommandLineW, 1, 70000);
    EXPECT_EQ(ownArguments(0, nullptr), ArgumentList{std::string(65535, 'x')});
}

TEST_F(FaultTest, AFailedCaseMappingLeavesTheTextAsItIs) {
    fault::fail(Call::LCMapStringEx, 1, ERROR_INVALID_PARAMETER);
    EXPECT_EQ(upperCase(u"Path"), u"Path");
    EXPECT_EQ(upperCase(u"Path"), u"PATH");
}

// ---- standard error ----

TEST_F(FaultTest, TheConsoleGetsTheRestAfterAPartialWriteAndNothingAfterAFailedOrEmptyOne) {
    fault::fakeConsole();
    fault::shorten(Call::WriteConsoleW, 1, 3);
    writeStandardError("line one\n");
    EXPECT_EQ(fault::consolePieces(), (std::vector<std::u16string>{u"lin", u"e one\n"}));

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
    // U+1F600 across the end of the first 16000-unit piece: as one four-byte
    // sequence, and as its two surrogates held apart (as in a file name).
    for (const char* pair : {"\xF0\x9F\x98\x80", "\xED\xA0\xBD\xED\xB8\x80"}) {
        fault::reset();
        fault::fakeConsole();
        writeStandardError(std::string(15999, 'a') + pair + "b\n");
        const std::vector<std::u16string>& pieces = fault::consolePieces();
        ASSERT_EQ(pieces.size(), 2u);
        EXPECT_EQ(pieces[0], std::u16string(15999, u'a'));
        EXPECT_EQ(pieces[1], u"\U0001F600b\n");
    }
}

TEST_F(FaultTest, ARedirectedStreamGetsTheRestAfterAShortWriteAndNothingAfterAFailedOne) {
    const std::string path = root + "\\stderr.txt";
    EXPECT_EQ(redirected(path,
                         [] {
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
                             fault::shorten(Call::WriteFile, 1, 0);
                             writeStandardError("line three\n");
                         }),
              "");
    EXPECT_EQ(fault::calls(Call::WriteFile), 1);
}

// ---- running out of memory ----

// The line that memory ran out goes through the same writers.
TEST_F(FaultTest, StandardErrorIsWrittenWithoutAllocating) {
    const std::string line = std::string(20000, 'a') + "\xF0\x9F\x98\x80 caf\xC3\xA9\n";
    fault::fakeConsole();
    int before = fault::calls(Call::HeapAlloc);
    writeStandardError(line);
    EXPECT_EQ(fault::calls(Call::HeapAlloc), before) << "on a console";
    EXPECT_EQ(fault::consolePieces().size(), 2u);

    fault::reset();
    std::string written = redirected(root + "\\stderr.txt", [&] {
        before = fault::calls(Call::HeapAlloc);
        writeStandardError(line);
        EXPECT_EQ(fault::calls(Call::HeapAlloc), before) << "redirected";
    });
    EXPECT_EQ(written, line);
}

// Each allocation of the sequence fails in turn, from the first to the one
// after which none is left: each run writes one stamped line that memory ran
// out, allocating nothing more, and ends with status 1.
TEST_F(FaultTest, RunningOutOfMemoryAnywhereInTheSequenceIsOneLineAndStatusOne) {
    installVelmarApp();
    int failures = 0;
    for (int n = 1; n < 1000; ++n) {
        const Run run = runLauncherHere([&] { fault::fail(Call::HeapAlloc, n, 0); });
        if (!run.status) {
            break;  // past the last allocation: the child started
        }
        SCOPED_TRACE("allocation " + std::to_string(n));
        ++failures;
        EXPECT_EQ(*run.status, 1u);
        EXPECT_EQ(run.allocations, n) << "allocated after memory ran out";
        EXPECT_TRUE(e2e::isStamped(run.error)) << run.error;
        EXPECT_EQ(e2e::withoutStamps(run.error), std::string(outOfMemoryMessage) + "\n");
    }
    EXPECT_GT(failures, 5) << "the sequence allocates: the join, the environment merge";
    std::printf("memory ran out at each of the sequence's %d allocations in turn\n", failures);
}

// ---- the guide ----

// The guide's samples of the failures that only forced calls bring about
// are what the launcher writes under them, with this system's message for
// the code in place of Windows' English one.
TEST_F(FaultTest, EachFaultSampleOfTheGuideIsWhatTheLauncherWrites) {
    struct Case {
        const char* name;
        Call call;
        DWORD error;
        std::vector<std::pair<std::string, std::string>> here;  // the guide's texts, as they are here
    };
    const Case cases[] = {
        {"open NUL", Call::CreateFileW, ERROR_ACCESS_DENIED, {{"Access is denied.", systemText(ERROR_ACCESS_DENIED)}}},
        {"out of memory", Call::HeapAlloc, 0, {}},
    };
    std::vector<std::string> names;
    for (const Case& c : cases) {
        names.push_back(c.name);
    }
    e2e::expectEverySampleChecked("fault sample", names);
    installVelmarApp();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string sample = e2e::guideSample("fault sample", c.name);
        ASSERT_NE(sample, "");
        // The first such call of the sequence: the null device's opening, the first allocation.
        const Run run = runLauncherHere([&] { fault::fail(c.call, 1, c.error); });
        EXPECT_EQ(run.status, 1u);
        EXPECT_EQ(e2e::stampsMarked(run.error), e2e::stampsMarked(e2e::replaced(sample, c.here)));
    }
}

}  // namespace
