// The real launcher, started the way a script or shortcut would start it,
// with a recording program installed as velmar-app.exe. Windows code only.
#include <algorithm>
#include <tuple>

#include "tests/platform/launcher_fixture.hpp"

namespace {

using namespace e2e;

TEST_F(LauncherTest, ForwardsEveryArgumentExactly) {
    install(programFilesPath());
    const std::wstring child = quoted(programFilesPath()) + L" --zelb-import";
    const std::pair<std::wstring, std::wstring> cases[] = {
        {L"", L""},
        {L"one \"two three\"", L" one \"two three\""},
        {L"\"a\"\"b c\"", L" a\\\"b c"},
        {L"x \"\" y", L" x \"\" y"},
        {L"\"tab\there\"", L" \"tab\there\""},
        {L"a\\\\\\\"b", L" a\\\\\\\"b"},
        {L"\"C:\\My Files\\\\\"", L" \"C:\\My Files\\\\\""},
        {L"back\\slash\\\\", L" back\\slash\\\\"},
        {L"--zelb-import", L" --zelb-import"},
        {L"caf\u00e9 \u65e5\u672c \U0001F600", L" caf\u00e9 \u65e5\u672c \U0001F600"},
        {L"lone" + std::wstring(1, 0xD800) + L"x " + std::wstring(1, 0xDC00),
         L" lone" + std::wstring(1, 0xD800) + L"x " + std::wstring(1, 0xDC00)},
        {L"  spaced\t\tout  ", L" spaced out"},
    };
    for (const auto& [arguments, forwarded] : cases) {
        SCOPED_TRACE(utf8(arguments));
        const Result result = runWith(arguments);
        EXPECT_EQ(result.status, 0u);
        ASSERT_TRUE(result.record);
        EXPECT_EQ(result.record->commandLine, child + forwarded);
    }
}

TEST_F(LauncherTest, CommandLinesWithoutProgramNameForwardNothing) {
    install(localPath());
    for (const std::wstring line : {L"", L"   \t "}) {
        const Result result = run(line);
        EXPECT_EQ(result.status, 0u);
        ASSERT_TRUE(result.record);
        EXPECT_EQ(result.record->commandLine, quoted(localPath()) + L" --zelb-import");
    }
}

TEST_F(LauncherTest, FirstInstalledCandidateWinsAfterItsMissLines) {
    if (const std::optional<std::string> why = unstartableHere(programFilesX86Path())) {
        GTEST_SKIP() << *why;
    }
    install(programFilesX86Path());
    Result result = runWith(L"x");
    EXPECT_EQ(result.status, 0u);
    EXPECT_EQ(messages(result.error),
              (std::vector<std::string>{miss(localPath()), miss(programFilesPath()), "child-err (unstamped)"}));
    ASSERT_TRUE(result.record);
    EXPECT_EQ(result.record->commandLine, quoted(programFilesX86Path()) + L" --zelb-import x");

    install(localPath());
    result = runWith(L"x");
    EXPECT_EQ(result.error, "child-err\n");
    ASSERT_TRUE(result.record);
    EXPECT_EQ(result.record->commandLine, quoted(localPath()) + L" --zelb-import x");
}

TEST_F(LauncherTest, NothingInstalledEndsWithTheFatalLine) {
    const Result result = runWith(L"x");
    EXPECT_EQ(result.status, 1u);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(messages(result.error), (std::vector<std::string>{miss(localPath()), miss(programFilesPath()),
                                                                miss(programFilesX86Path()), fatal}));
}

// A 32-bit process on 64-bit Windows sees the 32-bit folder in ProgramFiles.
TEST_F(LauncherTest, NativeProgramFolderComesFromProgramW6432) {
    const std::wstring native = root + L"\\native/velmar-app/velmar-app.exe";
    install(native);
    install(programFilesPath());
    setVariable(L"ProgramW6432", root + L"\\native");
    const Result result = runWith(L"");
    ASSERT_TRUE(result.record);
    EXPECT_EQ(result.record->commandLine, quoted(native) + L" --zelb-import");
}

// The volume and file index of the file or folder: the same pair names the
// same one, whatever the path.
std::optional<std::tuple<DWORD, DWORD, DWORD>> identityOf(const std::wstring& path) {
    const HANDLE file = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    BY_HANDLE_FILE_INFORMATION info;
    const BOOL read = GetFileInformationByHandle(file, &info);
    CloseHandle(file);
    if (!read) {
        return std::nullopt;
    }
    return std::tuple{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
}

std::wstring withoutTrailingBackslash(std::wstring path) {
    while (!path.empty() && path.back() == L'\\') {
        path.pop_back();
    }
    return path;
}

// Drive Q: is planted in and cleared only where it is provably the folder
// that ZELB_DRIVE_Q names, made for this test: why it is not, or nothing.
// ZELB_DRIVE_Q is a Windows path where Q: was mapped as subst does
// (DefineDosDeviceW), or, under Wine, may be a Linux path, which Wine's drive
// Z: reaches.
std::optional<std::string> whyDriveQIsNotTheTestsFolder() {
    std::wstring folder = variable(L"ZELB_DRIVE_Q");
    if (folder.empty()) {
        return "ZELB_DRIVE_Q names no folder of the test's own";
    }
    if (folder[0] == L'/') {
        if (!underWine()) {
            return "ZELB_DRIVE_Q is a Linux path, " + utf8(folder);
        }
        std::replace(folder.begin(), folder.end(), L'/', L'\\');
        folder = L"Z:" + folder;
    }
    if (underWine()) {
        // Wine's QueryDosDeviceW names a volume device (\Device\HarddiskVolumeN)
        // for every drive: Q:\ must be the folder itself.
        const auto drive = identityOf(L"Q:\\");
        if (!drive || drive != identityOf(folder)) {
            return "Q:\\ is not the folder " + utf8(folder);
        }
        return std::nullopt;
    }
    // The first string is the drive's current mapping; subst and
    // DefineDosDeviceW map a drive to \??\ and the folder's full path
    // (QueryDosDeviceW, DefineDosDeviceW).
    wchar_t mapping[4096];
    if (!QueryDosDeviceW(L"Q:", mapping, 4096)) {
        return "drive Q: is not defined (QueryDosDeviceW: error " + std::to_string(GetLastError()) + ")";
    }
    wchar_t full[4096];
    const DWORD n = GetFullPathNameW(folder.c_str(), 4096, full, nullptr);
    const std::wstring expected = L"\\??\\" + withoutTrailingBackslash(std::wstring(full, n < 4096 ? n : 0));
    const std::wstring actual = withoutTrailingBackslash(mapping);
    if (CompareStringOrdinal(actual.c_str(), -1, expected.c_str(), -1, TRUE) != CSTR_EQUAL) {
        return "drive Q: is " + utf8(actual) + ", not " + utf8(expected);
    }
    return std::nullopt;
}

// Programs planted under the current folder or the root of the current drive
// are never started, whatever the install-folder variables say.
TEST_F(LauncherTest, UnsetOrRelativeFoldersNeverStartAPlantedProgram) {
    install(root + L"\\work\\rel\\Programs\\velmar-app\\velmar-app.exe");
    setVariable(L"LOCALAPPDATA", L"rel");
    Result result = runWith(L"");
    EXPECT_EQ(result.status, 1u);
    EXPECT_EQ(messages(result.error).at(0), "velmar-app not found in path rel/Programs/velmar-app/velmar-app.exe");

    // The root of the current drive: drive Q:, mapped for this test to an
    // empty folder, holds programs at the paths that unset or empty
    // variables give.
    if (const std::optional<std::string> why = whyDriveQIsNotTheTestsFolder()) {
        GTEST_SKIP() << "the root-of-drive case is not run, as drive Q: may not be the test's own: " << *why;
    }
    install(L"Q:\\Programs\\velmar-app\\velmar-app.exe");
    install(L"Q:\\velmar-app\\velmar-app.exe");
    setVariable(L"LOCALAPPDATA", std::nullopt);
    setVariable(L"ProgramW6432", std::nullopt);
    setVariable(L"ProgramFiles", L"");
    setVariable(L"ProgramFiles(x86)", std::nullopt);
    workFolder = L"Q:\\";
    result = runWith(L"");
    removeTree(L"Q:\\Programs");
    removeTree(L"Q:\\velmar-app");
    EXPECT_EQ(result.status, 1u);
    EXPECT_EQ(messages(result.error),
              (std::vector<std::string>{"velmar-app not found in path /Programs/velmar-app/velmar-app.exe",
                                        "velmar-app not found in path /velmar-app/velmar-app.exe",
                                        "velmar-app not found in path /velmar-app/velmar-app.exe", fatal}));
}

TEST_F(LauncherTest, ChildGetsNullInputTheLauncherStreamsFolderAndEnvironment) {
    install(localPath());
    environment.insert(environment.begin(), {L"=C:=C:\\one", L"=D:=D:\\two", L"ZELB_CASE=first", L"no equals sign"});
    environment.push_back(L"zelb_case=second");
    const Result result = runWith(L"");
    ASSERT_TRUE(result.record);
    EXPECT_EQ(result.record->input, L"eof");
    EXPECT_EQ(result.record->folder, root + L"\\work");
    EXPECT_EQ(result.output, "child-out\n");
    EXPECT_EQ(result.error, "child-err\n");
    std::vector<std::wstring> expected = environment;
    expected[2] = L"zelb_case=second";
    expected.pop_back();
    EXPECT_EQ(comparedEntries(result.record->environment), comparedEntries(expected));
}

// Names that differ only in case, in any script, are one name to Windows:
// the child gets the later entry's text at the earlier entry's place. What
// is one name is what Windows answers here: a variable set under the first
// spelling, read under the second.
TEST_F(LauncherTest, EnvironmentNamesMergeAsWindowsComparesThem) {
    install(localPath());
    const std::pair<std::wstring, std::wstring> spellings[] = {
        {L"\u03a9MEGA", L"\u03c9mega"}, {L"\u0416UK", L"\u0436uk"}, {L"\u0100BC", L"\u0101bc"}};
    std::vector<std::wstring> expected = environment;
    for (const auto& [first, second] : spellings) {
        ASSERT_TRUE(SetEnvironmentVariableW(first.c_str(), L"1")) << GetLastError();
        wchar_t value[2];
        const bool oneName = GetEnvironmentVariableW(second.c_str(), value, 2) == 1;
        SetEnvironmentVariableW(first.c_str(), nullptr);
        environment.insert(environment.begin(), first + L"=1");
        environment.push_back(second + L"=2");
        expected.insert(expected.begin(), oneName ? second + L"=2" : first + L"=1");
        if (!oneName) {
            expected.push_back(second + L"=2");
        }
    }
    const Result result = runWith(L"");
    ASSERT_TRUE(result.record);
    EXPECT_EQ(comparedEntries(result.record->environment), comparedEntries(expected));
}

// A candidate of 259 characters, the most a plain path holds, whose folder
// holds "." and an empty name: it is probed in its extended form, and
// started, and seen by the application, as the plain path it is.
TEST_F(LauncherTest, StartsALongCandidateInItsPlainForm) {
    const std::wstring suffix = L"/Programs/velmar-app/velmar-app.exe";
    const std::wstring head = root + L"\\deep\\";
    const std::wstring tail = L"\\.\\\\sss";
    if (head.size() + tail.size() + suffix.size() + 1 > 259) {
        GTEST_SKIP() << "the test's folder (" << utf8(root) << ") is " << root.size()
                     << " units: no room for a name in a candidate of 259 (a shorter TEMP makes room)";
    }
    const std::wstring name(259 - head.size() - tail.size() - suffix.size(), L's');
    const std::wstring folder = head + name + tail;
    const std::wstring candidate = folder + suffix;
    ASSERT_EQ(candidate.size(), 259u);
    install(head + name + L"\\sss\\Programs\\velmar-app\\velmar-app.exe");
    setVariable(L"LOCALAPPDATA", folder);
    const Result result = runWith(L"x");
    EXPECT_EQ(result.status, 0u);
    EXPECT_EQ(result.error, "child-err\n");
    ASSERT_TRUE(result.record);
    EXPECT_EQ(result.record->runtimeArguments, (std::vector<std::wstring>{candidate, L"--zelb-import", L"x"}));
}

TEST_F(LauncherTest, LauncherEndsWhileTheChildRunsOn) {
    install(localPath());
    const Result result = run(L"\"" + launcher() + L"\"", {}, true);
    EXPECT_EQ(result.status, 0u);
    EXPECT_TRUE(result.childRanOnAfterLauncher);
}

// A launcher without a standard output gives the child none either: zero
// stays zero, and INVALID_HANDLE_VALUE is passed on as the system hands it
// to a new process, which the recording program, started so directly,
// shows (Windows passes it on as it is; Wine hands zero). (It gets no
// input: it would wait on the pipe that never ends.)
TEST_F(LauncherTest, StartsTheChildWithoutAStandardOutput) {
    install(localPath());
    for (const Stream output : {Stream::none, Stream::invalid}) {
        program = recorder();
        run(quoted(recorder()), {.input = Stream::none, .output = output});
        program = launcher();
        const std::optional<Record> direct = waitForRecord();
        ASSERT_TRUE(direct);
        const Result result = runWith(L"", {.output = output});
        EXPECT_EQ(result.status, 0u);
        ASSERT_TRUE(result.record);
        EXPECT_EQ(result.record->outputHandleValue, direct->outputHandleValue);
        EXPECT_EQ(result.record->outputHandle, direct->outputHandle);
        EXPECT_EQ(result.record->foreignProcessHandles, 0);
    }
}

// A child inherits its parent's error mode, unless started with
// CREATE_DEFAULT_ERROR_MODE, which gives it the system's default, no flag
// set (Process Creation Flags; SetErrorMode). The launcher is started so:
// a mode it hands on is then its own, not one this process got from
// whatever started it.
TEST_F(LauncherTest, ChildInheritsTheErrorMode) {
    if (underWine()) {
        GTEST_SKIP()
            << "Wine does not pass the error mode on to a child; the launcher's own mode is checked in-process";
    }
    const UINT wanted = SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX;
    creationFlags = CREATE_DEFAULT_ERROR_MODE;
    // With the flags set here, a program started so shows none of them. (It
    // gets no input: it would wait on the pipe that never ends.)
    const UINT own = GetErrorMode();
    SetErrorMode(own | wanted);
    program = recorder();
    run(quoted(recorder()), {.input = Stream::none});
    SetErrorMode(own);
    program = launcher();
    const std::optional<Record> direct = waitForRecord();
    ASSERT_TRUE(direct);
    EXPECT_EQ(direct->errorMode & wanted, 0u) << "CREATE_DEFAULT_ERROR_MODE kept this process's error mode";

    install(localPath());
    const Result result = runWith(L"");
    ASSERT_TRUE(result.record);
    EXPECT_EQ(result.record->errorMode & wanted, wanted);
}

// Wine does not pass the mode on to the child, so the entry's whole sequence
// runs inside a program that shows the mode it left once the child started;
// started, as the launcher is, with the system's default mode.
TEST_F(LauncherTest, TheEntrySwitchesOffTheErrorBoxes) {
    install(localPath());
    program = ownFolder() + L"\\entry_probe.exe";
    creationFlags = CREATE_DEFAULT_ERROR_MODE;
    const Result result = run(L"\"" + program + L"\" one");
    EXPECT_EQ(result.status, 0u);
    ASSERT_TRUE(result.record);
    const std::size_t at = result.output.find("error mode ");
    ASSERT_NE(at, std::string::npos) << result.output;
    const UINT mode = static_cast<UINT>(std::stoul(result.output.substr(at + 11)));
    const UINT wanted = SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX;
    EXPECT_EQ(mode & wanted, wanted);
}

TEST_F(LauncherTest, StartFailuresAreOneLineWithStatusOne) {
    // A directory where the program should be, and no file with an extension added.
    makeFolders(localPath());
    Result result = runWith(L"");
    EXPECT_EQ(result.status, 1u);
    const std::string escaped = [&] {
        std::string s;
        for (const char c : utf8(localPath())) {
            s += c == '\\' ? "\\\\" : std::string(1, c);
        }
        return s;
    }();
    EXPECT_EQ(messages(result.error), (std::vector<std::string>{"Command finished with error: exec: \"" + escaped +
                                                                "\": file does not exist"}));

    setVariable(L"PATHEXT", L";");
    result = runWith(L"");
    EXPECT_EQ(messages(result.error),
              (std::vector<std::string>{"Command finished with error: exec: \"" + escaped + "\": permission denied"}));
    setVariable(L"PATHEXT", std::nullopt);
    removeTree(localPath());

    // A file that is not a program.
    makeFolders(folderOf(localPath()));
    const HANDLE text = CreateFileW(localPath().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written;
    WriteFile(text, "not a program\r\n", 15, &written, nullptr);
    CloseHandle(text);
    result = runWith(L"");
    EXPECT_EQ(result.status, 1u);
    EXPECT_EQ(messages(result.error), (std::vector<std::string>{"Command finished with error: fork/exec " +
                                                                utf8(localPath()) + ": " + systemText(193)}));
}

// Windows takes a command line of at most 32767 units, its terminator
// included (CreateProcessW, lpCommandLine); Wine would cut a longer one. The
// child's line is the quoted path, the flag and one argument that needs no
// quotes. The launcher's own line, its quoted path and the argument, must
// fit too: where the launcher's path is the longer, velmar-app is installed
// in a deeper folder, so that the child's line stays the longer.
TEST_F(LauncherTest, ChildCommandLineOfTheLongestLengthStartsAndOneUnitMoreIsRefused) {
    const std::size_t launcherHead = quoted(launcher()).size() + 1;
    const std::size_t childHead = quoted(localPath()).size() + std::wstring(L" --zelb-import ").size();
    std::wstring local = root + L"\\local";
    if (launcherHead + 1 > childHead) {
        local += L"\\" + std::wstring(std::max<std::size_t>(launcherHead - childHead, 1), L'd');
    }
    const std::wstring candidate = local + L"/Programs/velmar-app/velmar-app.exe";
    if (candidate.size() >= MAX_PATH) {
        GTEST_SKIP() << "the launcher's path (" << utf8(launcher()) << ") is " << launcher().size()
                     << " units: for its own command line to fit, velmar-app's path would need " << candidate.size()
                     << ", and a program of MAX_PATH units or more cannot be started by a plain path";
    }
    setVariable(L"LOCALAPPDATA", local);
    install(candidate);
    const std::wstring head = quoted(candidate) + L" --zelb-import ";
    for (const std::size_t length : {std::size_t{32766}, std::size_t{32767}}) {
        SCOPED_TRACE(length);
        const std::wstring argument(length - head.size(), L'x');
        ASSERT_LE(launcherHead + argument.size(), 32766u) << "the launcher's own command line";
        const Result result = runWith(argument);
        if (length == 32766) {
            EXPECT_EQ(result.status, 0u);
            ASSERT_TRUE(result.record);
            EXPECT_EQ(result.record->commandLine, head + argument);
            EXPECT_EQ(result.record->commandLine.size(), length);
        } else {
            EXPECT_EQ(result.status, 1u);
            EXPECT_FALSE(result.childStarted);
            EXPECT_EQ(messages(result.error), (std::vector<std::string>{"Command finished with error: fork/exec " +
                                                                        utf8(candidate) + ": " + systemText(206)}));
        }
    }
}

// ---------------------------------------------------------------------------
// A system in another language and time zone

// Wine takes a process's language and time zone from its Linux environment
// (LANG, with the locales in LOCPATH, and TZ), which the launcher inherits
// from the test; the build runs these tests once more as
// e2e_tests_other_region, in German and in India's zone (UTC+05:30). Each
// case asks only what it needs of the machine, as the test process sees it:
// the texts run wherever a language other than English is in use, whatever
// the zone, and the stamps in any zone not a whole number of hours from UTC,
// whatever the language; each is skipped, saying why, elsewhere.
class OtherRegionTest : public LauncherTest {};

// The failure texts carry the system's English message, whatever the
// language of the system.
TEST_F(OtherRegionTest, FailureTextsAreInEnglish) {
    const DWORD notAProgram = ERROR_BAD_EXE_FORMAT;
    const std::optional<std::string> english = systemTextIn(notAProgram, usEnglish);
    if (!english) {
        GTEST_SKIP() << "this Windows has no English messages (no US English message resources): the launcher gives "
                        "them in the default language, as LauncherTest.StartFailuresAreOneLineWithStatusOne checks";
    }
    // The message in each language a launcher could take instead: the one
    // FormatMessageW picks by itself (language 0, from the thread's and the
    // user's locales), and the user's and the system's UI languages.
    const LANGID userInterface = GetUserDefaultUILanguage();
    std::string otherLanguage;
    for (const LANGID language : {LANGID{0}, userInterface, GetSystemDefaultUILanguage()}) {
        if (const std::optional<std::string> text = systemTextIn(notAProgram, language); text && *text != *english) {
            otherLanguage = *text;
            break;
        }
    }
    if (otherLanguage.empty()) {
        GTEST_SKIP() << "every language here gives the English message (\"" << *english << "\"; UI language 0x"
                     << std::hex << userInterface
                     << "): nothing to tell apart (under Wine, run with LANG=de_DE.UTF-8 and a German locale in "
                        "LOCPATH, as e2e_tests_other_region is)";
    }
    makeFolders(folderOf(localPath()));
    const HANDLE file = CreateFileW(localPath().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written;
    WriteFile(file, "not a program\r\n", 15, &written, nullptr);
    CloseHandle(file);
    const Result result = runWith(L"");
    EXPECT_EQ(result.status, 1u);
    EXPECT_EQ(messages(result.error), (std::vector<std::string>{"Command finished with error: fork/exec " +
                                                                utf8(localPath()) + ": " + *english}))
        << "in another language here the message is \"" << otherLanguage << "\"";
}

// The stamps are the local time, which here is not a whole number of hours
// from UTC: run() compares each stamp with the local clock read before and
// after the run.
TEST_F(OtherRegionTest, StampsAreTheLocalTime) {
    // The bias in force now: the standard one, or the daylight one in summer.
    TIME_ZONE_INFORMATION zone;
    const DWORD now = GetTimeZoneInformation(&zone);
    const LONG bias = zone.Bias + (now == TIME_ZONE_ID_DAYLIGHT   ? zone.DaylightBias
                                   : now == TIME_ZONE_ID_STANDARD ? zone.StandardBias
                                                                  : 0);
    if (bias % 60 == 0) {
        GTEST_SKIP() << "local time here is " << -bias
                     << " minutes from UTC, a whole number of hours: a stamp in another zone could pass (under "
                        "Wine, run with TZ=Asia/Kolkata, as e2e_tests_other_region is)";
    }
    const Result result = runWith(L"x");
    EXPECT_EQ(result.status, 1u);
    EXPECT_EQ(messages(result.error), (std::vector<std::string>{miss(localPath()), miss(programFilesPath()),
                                                                miss(programFilesX86Path()), fatal}));
}

}  // namespace
