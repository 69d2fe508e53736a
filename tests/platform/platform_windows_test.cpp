// The Windows layer itself, in-process. Windows code only.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

#include "base/own_process.hpp"
#include "base/system.hpp"
#include "base/wtf8.hpp"
#include "diaglog/diaglog.hpp"
#include "process/start_child.hpp"
#include "tests/platform/handles_windows.hpp"
#include "tests/platform/launcher_fixture.hpp"
#include "tests/platform/text_windows.hpp"

namespace {

using e2e::closedHandle;
using e2e::systemText;
using e2e::underWine;
using handles::ownHandles;

void writeFile(const std::string& path, const std::string& content) {
    const HANDLE file = CreateFileW(wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
    DWORD written;
    WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
    CloseHandle(file);
}

class WindowsLayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::wstring temp = e2e::temporaryFolder();
        ASSERT_FALSE(temp.empty());
        root = narrow(temp) + "zelb layer " + std::to_string(GetCurrentProcessId());
        CreateDirectoryW(wide(root).c_str(), nullptr);
    }
    void TearDown() override {
        for (auto it = created.rbegin(); it != created.rend(); ++it) {
            const std::wstring path = L"\\\\?\\" + wide(*it);
            if (!DeleteFileW(path.c_str())) {
                RemoveDirectoryW(path.c_str());
            }
        }
        RemoveDirectoryW(wide(root).c_str());
    }
    static std::string recorder() {
        wchar_t self[MAX_PATH * 2];
        const std::wstring path(self, GetModuleFileNameW(nullptr, self, MAX_PATH * 2));
        return narrow(path.substr(0, path.find_last_of(L'\\'))) + "\\record_child.exe";
    }
    // Starts the recording program, which writes its record to the path.
    std::optional<Failure> startRecorder(const std::string& record, StreamHandle output, StreamHandle error) {
        created.push_back(record);
        SetEnvironmentVariableW(L"ZELB_RECORD", wide(record).c_str());
        std::optional<Failure> failure = startChild({recorder(), "--zelb-import"}, output, error);
        SetEnvironmentVariableW(L"ZELB_RECORD", nullptr);
        return failure;
    }
    // Starts the recording program itself, with the value as its standard
    // output, and waits for its record: what a new process makes of the value
    // is then the system's own doing.
    std::optional<e2e::Record> startDirectly(const std::string& record, HANDLE output) {
        created.push_back(record);
        std::wstring block = L"ZELB_RECORD=" + wide(record) + L'\0' + L'\0';
        std::wstring line = L"\"" + wide(recorder()) + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = output;
        startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
        PROCESS_INFORMATION child{};
        if (!CreateProcessW(wide(recorder()).c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                            block.data(), nullptr, &startup, &child)) {
            ADD_FAILURE() << "cannot start the recording program: " << GetLastError();
            return std::nullopt;
        }
        WaitForSingleObject(child.hProcess, 60000);
        CloseHandle(child.hThread);
        CloseHandle(child.hProcess);
        return e2e::waitForRecord(wide(record));
    }
    std::string make(const std::string& name, bool directory) {
        const std::string path = root + "\\" + name;
        // In the \\?\ form: a plain path stops at MAX_PATH for this program.
        if (directory) {
            CreateDirectoryW((L"\\\\?\\" + wide(path)).c_str(), nullptr);
        } else {
            writeFile("\\\\?\\" + path, "x");
        }
        created.push_back(path);
        return path;
    }
    std::string root;
    std::vector<std::string> created;
};

TEST_F(WindowsLayerTest, PresenceTestSeesFilesAndFoldersOfAnyKind) {
    const std::string folder = make("velmar-app.exe", true);
    const std::string file = make("file.exe", false);
    bool isDirectory = false;
    EXPECT_FALSE(inspectPath(folder, isDirectory));
    EXPECT_TRUE(isDirectory);
    EXPECT_FALSE(inspectPath(file, isDirectory));
    EXPECT_FALSE(isDirectory);
    // Mixed separators, as the candidate paths have them.
    EXPECT_TRUE(isPresent(root + "/file.exe"));

    const std::string missing = root + "/missing/velmar-app.exe";
    const std::optional<Failure> failure = inspectPath(missing, isDirectory);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message, "CreateFile " + missing + ": " + systemText(ERROR_PATH_NOT_FOUND));
}

TEST_F(WindowsLayerTest, PresenceTestReachesPathsLongerThanMaxPath) {
    std::string name;
    for (int level = 0; level < 6; ++level) {
        name += (level ? "\\" : "") + std::string(50, static_cast<char>('a' + level));
        make(name, true);
    }
    const std::string file = make(name + "\\velmar-app.exe", false);
    ASSERT_GT(file.size(), 300u);
    std::string mixed = file;
    mixed[mixed.size() - 15] = '/';
    EXPECT_TRUE(isPresent(mixed)) << mixed;
    EXPECT_FALSE(isPresent(file + "x"));
}

// Links to a file and to a folder, a dangling link and a link to itself.
// Wine makes no symbolic links (CreateSymbolicLinkW succeeds and makes
// nothing), so under Wine the build makes them on the Linux side
// (ZELB_LINKS); elsewhere the test makes them.
class PresenceTest : public WindowsLayerTest {};

TEST_F(PresenceTest, FollowsSymbolicLinks) {
    std::string folder;
    if (underWine()) {
        const std::string links = readEnvironmentVariable("ZELB_LINKS");
        if (links.empty()) {
            GTEST_SKIP() << "ZELB_LINKS is not set: Wine makes no symbolic links, and the build's are not available";
        }
        folder = "Z:" + links;
        std::replace(folder.begin(), folder.end(), '/', '\\');
    } else {
        folder = make("links", true);
        make("links\\folder", true);
        make("links\\file.exe", false);
        const std::vector<e2e::Link> links = {{L"file-link.exe", L"file.exe", false},
                                              {L"folder-link.exe", L"folder", true},
                                              {L"broken-link.exe", L"gone.exe", false},
                                              {L"loop-link.exe", L"loop-link.exe", false}};
        for (const e2e::Link& link : links) {
            created.push_back(folder + "\\" + narrow(link.name));
        }
        if (const std::optional<std::string> why = e2e::makeSymbolicLinks(wide(folder), links)) {
            GTEST_SKIP() << *why;
        }
    }
    // The kind is the target's, read from the opened handle (Windows shows
    // each link as a reparse point; Wine a link to a file as that file).
    for (const auto& [name, expected] : {std::pair{"\\file-link.exe", false}, {"\\folder-link.exe", true}}) {
        bool isDirectory = !expected;
        const std::optional<Failure> failure = inspectPath(folder + name, isDirectory);
        EXPECT_FALSE(failure) << failure->message;
        EXPECT_EQ(isDirectory, expected) << name;
    }
    // Opening the dangling link finds no file, and the one to itself cannot
    // be followed to an end (ERROR_CANT_RESOLVE_FILENAME), on Windows as
    // under Wine.
    for (const auto& [name, code] : {std::pair<const char*, DWORD>{"\\broken-link.exe", ERROR_FILE_NOT_FOUND},
                                     {"\\loop-link.exe", ERROR_CANT_RESOLVE_FILENAME}}) {
        bool isDirectory = false;
        const std::optional<Failure> failure = inspectPath(folder + name, isDirectory);
        ASSERT_TRUE(failure) << name;
        EXPECT_EQ(failure->message, "CreateFile " + folder + name + ": " + systemText(code));
    }
}

TEST_F(WindowsLayerTest, EnvironmentValuesOfAnyLengthKeepLoneSurrogates) {
    const std::wstring value = std::wstring(5000, L'v') + L"\xD800" + L"\u00e9";
    SetEnvironmentVariableW(L"ZELB_TEST_VALUE", value.c_str());
    EXPECT_EQ(readEnvironmentVariable("ZELB_TEST_VALUE"), std::string(5000, 'v') + "\xed\xa0\x80\xc3\xa9");
    SetEnvironmentVariableW(L"ZELB_TEST_VALUE", nullptr);
    EXPECT_EQ(readEnvironmentVariable("ZELB_TEST_VALUE"), "");
}

TEST_F(WindowsLayerTest, LogWritesUtf8BytesToARedirectedStandardError) {
    const std::string path = make("stderr.txt", false);
    const HANDLE file =
        CreateFileW(wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    const HANDLE saved = GetStdHandle(STD_ERROR_HANDLE);
    SetStdHandle(STD_ERROR_HANDLE, file);
    logLine("velmar-app not found in path %s", {"C:\\Users\\J\xc3\xbcrgen\xed\xa0\x80/x"});
    writeStandardError("raw \xff bytes\n");
    SetStdHandle(STD_ERROR_HANDLE, saved);
    CloseHandle(file);
    const std::string content = e2e::readFile(wide(path));
    const std::string line = "velmar-app not found in path C:\\Users\\J\xc3\xbcrgen\xef\xbf\xbd/x\nraw \xff bytes\n";
    ASSERT_GT(content.size(), 20u);
    EXPECT_EQ(content.substr(20), line);
    EXPECT_EQ(content[4], '/');
    EXPECT_EQ(content[13], ':');
}

// The pseudo-handles, -1 (INVALID_HANDLE_VALUE, also the current process) to
// -6 (the current thread's effective token among them), stand for the
// caller's own objects: a start that duplicated one would give the child a
// real handle to the launcher's process or thread as its output. The child
// gets what a process started with the value itself gets: the value, on
// Windows; Wine makes zero of some or all of them.
TEST_F(WindowsLayerTest, StartPassesPseudoHandlesOnAsTheyAre) {
    for (LONG_PTR value = -1; value >= -6; --value) {
        SCOPED_TRACE("output handle " + std::to_string(value));
        const auto handle = reinterpret_cast<HANDLE>(value);
        const std::string record = root + "\\record" + std::to_string(-value);
        const std::optional<Failure> failure = startRecorder(record, handle, GetStdHandle(STD_ERROR_HANDLE));
        ASSERT_FALSE(failure) << failure->message;
        const std::optional<e2e::Record> recorded = e2e::waitForRecord(wide(record));
        const std::optional<e2e::Record> direct = startDirectly(record + "-direct", handle);
        ASSERT_TRUE(recorded && direct);
        EXPECT_EQ(recorded->foreignProcessHandles, 0)
            << "the child inherited a handle to the launcher's process or thread";
        // As a process started directly with it gets it (Wine 8 gives zero for
        // any pseudo-handle); the fault tests check the value CreateProcessW
        // is handed.
        EXPECT_EQ(recorded->outputHandleValue, direct->outputHandleValue);
    }
}

// A standard handle that names nothing (its owner closed it, or did not let
// the launcher inherit it) cannot be duplicated: the child is started without
// that stream, as the launcher has none. (End to end, where the system hands
// a new process such a value as it is: HostileTest.StandardHandlesThatNameNothing.)
TEST_F(WindowsLayerTest, StartGivesNoStreamForAHandleThatNamesNothing) {
    const std::optional<Failure> failure = startRecorder(root + "\\record", closedHandle, closedHandle);
    ASSERT_FALSE(failure) << failure->message;
    const std::optional<e2e::Record> recorded = e2e::waitForRecord(wide(root + "\\record"));
    ASSERT_TRUE(recorded);
    EXPECT_EQ(recorded->input, L"eof");
    EXPECT_EQ(recorded->outputHandle, L"none");
}

// A standard handle that names a process or a thread is no stream: the
// child is started without it, and never inherits a handle to that object.
TEST_F(WindowsLayerTest, StartGivesNoStreamForAHandleToAProcessOrThread) {
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, GetCurrentProcessId());
    const HANDLE thread = OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, GetCurrentThreadId());
    ASSERT_TRUE(process && thread) << GetLastError();
    const std::optional<Failure> failure = startRecorder(root + "\\record", process, thread);
    CloseHandle(process);
    CloseHandle(thread);
    ASSERT_FALSE(failure) << failure->message;
    const std::optional<e2e::Record> recorded = e2e::waitForRecord(wide(root + "\\record"));
    ASSERT_TRUE(recorded);
    EXPECT_EQ(recorded->outputHandle, L"none");
    EXPECT_EQ(recorded->foreignProcessHandles, 0) << "the child inherited a handle to the launcher's process or thread";
}

// The handles of those that a child would inherit.
std::vector<ULONG_PTR> inheritable(const std::map<ULONG_PTR, USHORT>& handles) {
    std::vector<ULONG_PTR> out;
    for (const auto& [handle, type] : handles) {
        DWORD flags = 0;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(handle), &flags) && (flags & HANDLE_FLAG_INHERIT)) {
            out.push_back(handle);
        }
    }
    return out;
}

DWORD processHandleCount() {
    DWORD count = 0;
    return GetProcessHandleCount(GetCurrentProcess(), &count) ? count : 0;
}

// Every start, successful or failed, closes all it opened; what remains is
// the one process handle per child that the launcher keeps on purpose.
// GetProcessHandleCount gives 0 under Wine, so the handles are also read from
// the system's handle table, which tells their kinds too. No start leaves an
// inheritable handle behind, which a later start would hand its child.
TEST_F(WindowsLayerTest, StartsLeaveOnlyTheProcessHandlesOfTheChildren) {
    const std::optional<std::pair<handles::Handles, handles::Kinds>> table = handles::handleTable();
    if (!table) {
        GTEST_SKIP() << handles::hiddenTable;
    }
    const std::string folder = make("folder.exe", true);
    const std::string text = make("text.exe", false);
    const std::string missing = root + "\\missing.exe";
    const std::string tooLong(32767, 'x');
    int starts = 0;
    std::vector<std::string> records;  // one for each child started
    const auto startRound = [&] {
        // Started: with the streams absent, with values that name nothing,
        // and with this process's standard error, which is duplicated.
        for (const StreamHandle stream : {StreamHandle(nullptr), closedHandle, GetStdHandle(STD_ERROR_HANDLE)}) {
            const std::string record = root + "\\record-" + std::to_string(starts++);
            const std::optional<Failure> failure = startRecorder(record, stream, stream);
            EXPECT_FALSE(failure) << failure->message;
            if (!failure) {
                records.push_back(record);
            }
        }
        // Refused: a missing file, a folder, a file that is no program, a
        // command line longer than Windows takes.
        for (const ArgumentList& arguments : {ArgumentList{missing}, ArgumentList{folder}, ArgumentList{text},
                                              ArgumentList{recorder(), "--zelb-import", tooLong}}) {
            EXPECT_TRUE(startChild(arguments, nullptr, nullptr)) << arguments[0];
        }
    };
    // One round first, so that what the system opens once, on first use, is
    // open before the count.
    startRound();
    const std::size_t startedFirst = records.size();
    const std::optional<std::map<ULONG_PTR, USHORT>> readBefore = ownHandles();
    const DWORD countBefore = processHandleCount();
    const int rounds = 8;
    for (int round = 0; round < rounds; ++round) {
        startRound();
    }
    const std::optional<std::map<ULONG_PTR, USHORT>> readAfter = ownHandles();
    const DWORD countAfter = processHandleCount();
    for (const std::string& record : records) {
        EXPECT_TRUE(e2e::waitForRecord(wide(record))) << record;  // the child has finished
    }
    if (!readBefore || !readAfter) {
        GTEST_SKIP() << "read at the start, the handle table could not be read again: " << handles::hiddenTable;
    }
    const std::map<ULONG_PTR, USHORT>& before = *readBefore;
    const std::map<ULONG_PTR, USHORT>& after = *readAfter;
    const USHORT processType = table->second.process;

    EXPECT_EQ(inheritable(after), inheritable(before));
    std::vector<ULONG_PTR> added;
    for (const auto& [handle, type] : after) {
        if (!before.contains(handle)) {
            added.push_back(handle);
            EXPECT_EQ(type, processType) << "handle " << handle;
        }
    }
    for (const auto& [handle, type] : before) {
        EXPECT_TRUE(after.contains(handle)) << "handle " << handle << " was closed";
    }
    const std::size_t started = records.size() - startedFirst;
    EXPECT_EQ(started, static_cast<std::size_t>(3 * rounds));
    EXPECT_EQ(added.size(), started);
    if (countBefore != 0 || !underWine()) {  // see GetProcessHandleCountMatchesTheHandleTable
        EXPECT_EQ(countAfter - countBefore, static_cast<DWORD>(started));
    }
    for (const ULONG_PTR handle : added) {
        EXPECT_NE(GetProcessId(reinterpret_cast<HANDLE>(handle)), 0u);
        CloseHandle(reinterpret_cast<HANDLE>(handle));
    }
}

TEST(HandleCount, GetProcessHandleCountMatchesTheHandleTable) {
    const std::optional<std::pair<handles::Handles, handles::Kinds>> table = handles::handleTable();
    if (!table) {
        GTEST_SKIP() << handles::hiddenTable;
    }
    const handles::Handles* handles = &table->first;
    if (underWine() && processHandleCount() == 0) {
        GTEST_SKIP() << "GetProcessHandleCount reports 0 handles under Wine: the start tests count the handles in "
                        "the system's handle table only";
    }
    // Windows counts the handles of the process's own table, which the
    // system's table lists one by one.
    EXPECT_EQ(processHandleCount(), handles->size());
}

// SetErrorMode replaces the whole mode, the three boxes included. The one
// other flag there is, SEM_NOALIGNMENTFAULTEXCEPT, stays set on Windows once
// set, whatever a later call asks (SetErrorMode); Wine clears it, so there a
// launcher that dropped the mode it found fails here too.
TEST(ErrorMode, SwitchesOffTheErrorBoxesAndKeepsOtherFlags) {
    SetErrorMode(SEM_NOALIGNMENTFAULTEXCEPT);
    setProcessErrorMode();
    EXPECT_EQ(GetErrorMode(), static_cast<UINT>(SEM_NOALIGNMENTFAULTEXCEPT | SEM_FAILCRITICALERRORS |
                                                SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX));
}

// The system's texts, fixed per error code: Wine's own wording, or that of
// US English Windows. A %1 insert stays, and only the line end goes. A
// Windows in another language without its English messages gives them in
// the language FormatMessageW picks by itself.
TEST(SystemMessage, IsTheSystemTextWithoutItsLineEnd) {
    const std::pair<DWORD, const char*> windows[] = {
        {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified."},
        {ERROR_ACCESS_DENIED, "Access is denied."},
        {ERROR_BAD_EXE_FORMAT, "%1 is not a valid Win32 application."},
    };
    const std::pair<DWORD, const char*> wine[] = {
        {ERROR_FILE_NOT_FOUND, "File not found."},
        {ERROR_ACCESS_DENIED, "Access denied."},
        {ERROR_BAD_EXE_FORMAT, "Bad EXE format for %1."},
    };
    const bool english = e2e::systemTextIn(ERROR_FILE_NOT_FOUND, e2e::usEnglish).has_value();
    for (const auto& [code, text] : underWine() ? wine : windows) {
        const std::string expected = english ? text : e2e::systemTextIn(code, 0).value_or("(none)");
        EXPECT_EQ(systemMessage(code), expected);
        EXPECT_EQ(systemText(code), expected);
    }
    EXPECT_EQ(systemMessage(0x2FFFFFFF), "winapi error #805306367");
}

}  // namespace
