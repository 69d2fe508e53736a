// The real launcher, started the way a script or shortcut would start it,
// with a recording program installed as velmar-app.exe. Windows code only.
#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace {

// Takes either separator, because the paths in these tests mix them: the folder of
// C:\local/app/x.exe is C:\local/app. A path with no separator comes back whole.
std::wstring folderOf(const std::wstring& path) { return path.substr(0, path.find_last_of(L"\\/")); }

std::wstring ownFolder() {
    wchar_t path[MAX_PATH * 4];
    return folderOf(std::wstring(path, GetModuleFileNameW(nullptr, path, MAX_PATH * 4)));
}

// Three bytes for each UTF-16 unit are always enough: a single unit needs at most three, and a
// surrogate pair needs four for its two units. The string is then cut to the length really
// written, which is zero for empty text.
std::string utf8(const std::wstring& text) {
    std::string out(text.size() * 3, '\0');
    out.resize(static_cast<std::size_t>(WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                                            out.data(), static_cast<int>(out.size()), nullptr,
                                                            nullptr)));
    return out;
}

// A missing file and an empty one both give an empty string. All sharing modes are allowed, so
// that a file another process still has open can be read.
std::string readFile(const std::wstring& path) {
    std::string content;
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return content;
    }
    char buffer[65536];
    DWORD n;
    // ReadFile reports the end of a file as success with zero bytes, so both conditions are needed
    // to stop.
    while (ReadFile(file, buffer, sizeof buffer, &n, nullptr) && n > 0) {
        content.append(buffer, n);
    }
    CloseHandle(file);
    return content;
}

// Empties the folder depth first, since RemoveDirectoryW takes only empty folders. Errors are
// ignored, so a path that does not exist is no problem; SetUp relies on this.
void removeTree(const std::wstring& path) {
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            if (name == L"." || name == L"..") {
                continue;
            }
            const std::wstring child = path + L"\\" + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                removeTree(child);
            } else {
                // DeleteFileW refuses a read-only file, so the attributes are reset first.
                SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(child.c_str());
            }
        } while (FindNextFileW(search, &found));
        // An open search keeps the folder in use, so it must end before the folder is removed.
        FindClose(search);
    }
    RemoveDirectoryW(path.c_str());
}

// Creates each parent from the outside in. The search starts at 3 to step over a drive root: for
// C:\a\b it finds the separator at 4, creates C:\a, and the last call creates C:\a\b. Folders that
// exist already make the call fail, which is harmless.
void makeFolders(const std::wstring& path) {
    for (std::size_t at = path.find_first_of(L"\\/", 3); at != std::wstring::npos;
         at = path.find_first_of(L"\\/", at + 1)) {
        CreateDirectoryW(path.substr(0, at).c_str(), nullptr);
    }
    CreateDirectoryW(path.c_str(), nullptr);
}

// What FormatMessageW says for the code, as the launcher prints it.
std::string systemText(DWORD code) {
    wchar_t text[300];
    // No arguments are passed for inserts, so a placeholder such as %1 must stay in the text as it
    // is.
    const DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ARGUMENT_ARRAY | FORMAT_MESSAGE_IGNORE_INSERTS;
    DWORD n = FormatMessageW(flags, nullptr, code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), text, 300, nullptr);
    if (n == 0) {
        // A system without the English messages gives nothing above; language 0 lets it choose one
        // that it has.
        n = FormatMessageW(flags, nullptr, code, 0, text, 300, nullptr);
    }
    std::wstring message(text, n);
    while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n')) {
        message.pop_back();
    }
    return utf8(message);
}

// Wine's ntdll.dll exports this function and the one of Windows does not. The library is loaded in
// every process, so the module handle is there.
bool underWine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

// Environment names that Wine adds to every child of its own accord.
bool isWineName(const std::wstring& entry) {
    // These are prefixes, compared with their case. Most end in an equals sign and so match one
    // name exactly; WINEDLLDIR does not, so that it also covers names with a number added, such as
    // WINEDLLDIR0.
    static const wchar_t* const names[] = {L"WINEDATADIR=",    L"WINEHOMEDIR=",  L"WINECONFIGDIR=", L"WINEDLLDIR",
                                           L"WINELOADER=",     L"WINEUSERNAME=", L"WINEUSERLOCALE=",
                                           L"WINEDLLOVERRIDES=", L"SystemDrive=", L"SystemRoot="};
    for (const wchar_t* name : names) {
        if (entry.rfind(name, 0) == 0) {
            return true;
        }
    }
    return false;
}

// What the recording program reports about its own start, filled in by waitForRecord from the file
// named in ZELB_RECORD.
struct Record {
    std::wstring commandLine;
    std::wstring folder;
    DWORD processId = 0;
    std::wstring input;
    std::wstring outputHandle;
    UINT errorMode = 0;
    std::vector<std::wstring> environment;  // without Wine's own names
};

// The outcome of one call of run, collected after the launcher and any child that could be opened
// have ended or the waits have run out.
struct Result {
    DWORD status = 0;
    std::string output;  // the launcher's standard output, with the child's
    std::string error;   // likewise for standard error
    // Empty when the launcher's status is not 0, or when no record appears in time.
    std::optional<Record> record;
    // Tells something only when run was asked to hold the child; otherwise the child may have
    // ended by itself before the check.
    bool childRanOnAfterLauncher = false;
};

// What the launcher is given as standard output: a file, INVALID_HANDLE_VALUE or a null handle.
enum class Output { file, invalid, none };

// Gives each test its own folder tree and an environment whose install folders all lie inside it.
// A test installs the recording program at some of the candidate paths, adjusts variables, calls
// run or runWith, and compares the Result.
class LauncherTest : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        // The counter separates the tests of one process, and the process id separates test
        // programs running at the same time. The spaces in the name mean that every installed path
        // needs quotes on a command line.
        static int counter = 0;
        root = std::wstring(temp) + L"zelb e2e " + std::to_wstring(GetCurrentProcessId()) + L"-" +
               std::to_wstring(++counter);
        // An earlier process with the same id may have left a tree behind.
        removeTree(root);
        for (const wchar_t* folder : {L"", L"\\local", L"\\Program Files", L"\\Program Files (x86)", L"\\native",
                                      L"\\work", L"\\io"}) {
            makeFolders(root + folder);
        }
        // This is the launcher's whole environment, not an addition to that of the test program.
        // PATHEXT is not in it, so the launcher uses its default extensions unless a test sets
        // one.
        environment = {
            L"LOCALAPPDATA=" + root + L"\\local",
            L"ProgramFiles=" + root + L"\\Program Files",
            L"ProgramFiles(x86)=" + root + L"\\Program Files (x86)",
            // Wine, like 64-bit Windows, sets ProgramFiles in a 64-bit process
            // from ProgramW6432.
            L"ProgramW6432=" + root + L"\\Program Files",
            L"ZELB_RECORD=" + root + L"\\io\\record",
        };
        workFolder = root + L"\\work";
    }
    void TearDown() override { removeTree(root); }

    // The separators are mixed on purpose: the variable's value is kept as it is and the rest is
    // joined with forward slashes. The tests compare messages and command lines character by
    // character, so the spelling matters.
    std::wstring localPath() const { return root + L"\\local/Programs/velmar-app/velmar-app.exe"; }
    std::wstring programFilesPath() const { return root + L"\\Program Files/velmar-app/velmar-app.exe"; }
    std::wstring programFilesX86Path() const { return root + L"\\Program Files (x86)/velmar-app/velmar-app.exe"; }

    // The launcher lies one folder above the test program; record_child.exe lies beside the test
    // program.
    static std::wstring launcher() { return folderOf(ownFolder()) + L"\\zelb-import.exe"; }

    // ASSERT_TRUE needs a function without a return value. When the copy fails it leaves only this
    // function, so the calling test goes on with the failure noted. A program already at the path
    // is replaced.
    static void install(const std::wstring& path) {
        makeFolders(folderOf(path));
        ASSERT_TRUE(CopyFileW((ownFolder() + L"\\record_child.exe").c_str(), path.c_str(), FALSE)) << GetLastError();
    }

    // Replaces the variable, or removes it when there is no value. The equals sign is part of the
    // match, so that ProgramFiles does not also remove ProgramFiles(x86). A new value goes to the
    // end of the list.
    void setVariable(const std::wstring& name, const std::optional<std::wstring>& value) {
        std::erase_if(environment, [&](const std::wstring& e) { return e.rfind(name + L"=", 0) == 0; });
        if (value) {
            environment.push_back(name + L"=" + *value);
        }
    }

    // Starts the launcher with the raw command line and waits for it, and for
    // the child it started, if any.
    Result run(const std::wstring& commandLine, Output output = Output::file, bool holdChild = false) {
        // Each entry ends in a NUL and one more NUL ends the block: A=1 and B=2 become A=1, NUL,
        // B=2, NUL, NUL.
        std::wstring block;
        for (const std::wstring& entry : environment) {
            block += entry + L'\0';
        }
        std::wstring releaseName;
        HANDLE release = nullptr;
        // The child learns the event's name from ZELB_RELEASE. The event is set only after the
        // check whether the child still runs. The variable goes into this block alone, so later
        // runs in the same test do not see it.
        if (holdChild) {
            releaseName = L"zelb-release-" + std::to_wstring(GetCurrentProcessId());
            release = CreateEventW(nullptr, TRUE, FALSE, releaseName.c_str());
            block += L"ZELB_RELEASE=" + releaseName + L'\0';
        }
        block += L'\0';
        // waitForRecord takes the first file it finds, so the record of an earlier run in the same
        // test must be gone before the launcher starts.
        DeleteFileW((root + L"\\io\\record").c_str());

        SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
        // Standard input is a pipe that never ends: a child reading it would wait.
        HANDLE inputRead, inputWrite;
        CreatePipe(&inputRead, &inputWrite, &inheritable, 0);
        // Only the test holds the write end, and it keeps it open until the waits are over, so the
        // launcher and its child cannot see the pipe end before that.
        SetHandleInformation(inputWrite, HANDLE_FLAG_INHERIT, 0);
        const std::wstring outPath = root + L"\\io\\out", errPath = root + L"\\io\\err";
        // CREATE_ALWAYS empties the file, so the result holds the output of this run only.
        const HANDLE outFile = CreateFileW(outPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                           &inheritable, CREATE_ALWAYS, 0, nullptr);
        const HANDLE errFile = CreateFileW(errPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                           &inheritable, CREATE_ALWAYS, 0, nullptr);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = inputRead;
        startup.hStdOutput = output == Output::file ? outFile : output == Output::invalid ? INVALID_HANDLE_VALUE : nullptr;
        startup.hStdError = errFile;
        PROCESS_INFORMATION process{};
        // CreateProcessW may write to the command line, so it gets a copy that can be changed.
        std::wstring line = commandLine;
        Result result;
        // The launcher is named separately from the command line. This lets a test pass a line
        // that is empty or lacks a program name and still start the launcher.
        if (!CreateProcessW(launcher().c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                            block.data(), workFolder.c_str(), &startup, &process)) {
            ADD_FAILURE() << "cannot start the launcher: " << GetLastError();
            return result;
        }
        CloseHandle(process.hThread);
        // Not an ASSERT, because this function returns a value. After a timeout the exit code read
        // below is that of a running process, which is not 0, so no record is waited for.
        EXPECT_EQ(WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0) << "launcher did not end";
        GetExitCodeProcess(process.hProcess, &result.status);
        CloseHandle(process.hProcess);
        // With any other status no child is expected, and waiting for a record would cost the full
        // minute.
        if (result.status == 0) {
            result.record = waitForRecord();
        }
        if (result.record) {
            // Opening fails if the child is already gone; the record is still valid then and
            // childRanOnAfterLauncher stays false.
            const HANDLE child = OpenProcess(SYNCHRONIZE, FALSE, result.record->processId);
            if (child) {
                // A wait of zero only asks: a timeout means that the child is still running, after
                // the wait above has seen the launcher end.
                result.childRanOnAfterLauncher = WaitForSingleObject(child, 0) == WAIT_TIMEOUT;
                if (release) {
                    SetEvent(release);
                }
                // The child writes to the same output files and runs from the installed program,
                // so it should end before the files are read and the tree is removed.
                WaitForSingleObject(child, 60000);
                CloseHandle(child);
            }
        }
        for (HANDLE handle : {inputRead, inputWrite, outFile, errFile}) {
            CloseHandle(handle);
        }
        if (release) {
            CloseHandle(release);
        }
        result.output = readFile(outPath);
        result.error = readFile(errPath);
        return result;
    }

    // Puts the quoted launcher path first, as a shell would. Empty arguments add no space after
    // it, so the line ends at the closing quote.
    Result runWith(const std::wstring& arguments, Output output = Output::file) {
        return run(L"\"" + launcher() + L"\"" + (arguments.empty() ? L"" : L" " + arguments), output);
    }

    std::optional<Record> waitForRecord() const {
        const std::wstring path = root + L"\\io\\record";
        // Up to 600 tries with 100 ms between them make 60 seconds. The launcher does not wait for
        // its child, so the record may appear well after the launcher has ended.
        for (int tries = 0; tries < 600 && GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES; ++tries) {
            Sleep(100);
        }
        const std::string bytes = readFile(path);
        // This also covers the file that never appeared, since readFile gives an empty string for
        // it.
        if (bytes.empty()) {
            return std::nullopt;
        }
        const std::wstring text(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
        std::vector<std::wstring> fields;
        // Splits at each NUL and keeps empty fields. For ab, NUL, c, NUL the starts are 0 and 3;
        // the next one is 5, the size, and the loop ends.
        for (std::size_t start = 0; start < text.size();) {
            const std::size_t end = text.find(L'\0', start);
            fields.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        Record record;
        // The order of the fields is fixed by the recording program: six single values, then the
        // environment entries from index 6 on. A record that is too short makes at throw, which
        // fails the test.
        record.commandLine = fields.at(0);
        record.folder = fields.at(1);
        record.processId = static_cast<DWORD>(std::stoul(fields.at(2)));
        record.input = fields.at(3);
        record.outputHandle = fields.at(4);
        record.errorMode = static_cast<UINT>(std::stoul(fields.at(5)));
        for (std::size_t i = 6; i < fields.size(); ++i) {
            if (!isWineName(fields[i])) {
                record.environment.push_back(fields[i]);
            }
        }
        return record;
    }

    std::wstring root;
    // Handed to the launcher in this order, duplicates included; the environment test depends on
    // both.
    std::vector<std::wstring> environment;
    std::wstring workFolder;  // the launcher's current folder
};

// The messages of the log lines, each checked for its timestamp.
std::vector<std::string> messages(const std::string& error) {
    // The group holds the text after the timestamp, so that tests can compare messages without
    // knowing the time.
    static const std::regex stamped(R"(^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d (.*)$)");
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t end; (end = error.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = error.substr(start, end - start);
        std::smatch match;
        if (std::regex_match(line, match, stamped)) {
            out.push_back(match[1]);
        } else {
            // The mark keeps the child's own line apart from the launcher's log: child-err is
            // returned as child-err (unstamped).
            out.push_back(line + " (unstamped)");
        }
    }
    // After the last line feed start equals the size, and empty output passes with 0. Text after
    // the last line feed is not in the list, so it has to be reported here.
    EXPECT_EQ(start, error.size()) << "output does not end with a line feed";
    return out;
}

std::string miss(const std::wstring& path) { return "velmar-app not found in path " + utf8(path); }

const char fatal[] = "Cannot find velmar-app installation! You must install velmar-app first";

// Adds quotes without escaping anything, which is enough for these paths: they hold no quote and
// do not end in a backslash.
std::wstring quoted(const std::wstring& path) { return L"\"" + path + L"\""; }

TEST_F(LauncherTest, ForwardsEveryArgumentExactly) {
    install(programFilesPath());
    const std::wstring child = quoted(programFilesPath()) + L" --zelb-import";
    // Left is what follows the launcher's name, right is what must follow --zelb-import in the
    // child's line. In the third case the doubled quote stands for one quote and also ends the
    // quoted part, so the line splits into a"b and c. The unpaired surrogates are built as numbers
    // because a literal cannot name them; they must arrive unchanged.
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
        // Ends the test here, since the next line reads the record.
        ASSERT_TRUE(result.record);
        EXPECT_EQ(result.record->commandLine, child + forwarded);
    }
}

// Calls run directly, because runWith would put the launcher's name on the line.
TEST_F(LauncherTest, CommandLinesWithoutProgramNameForwardNothing) {
    install(localPath());
    for (const std::wstring line : {L"", L"   \t "}) {
        const Result result = run(line);
        EXPECT_EQ(result.status, 0u);
        ASSERT_TRUE(result.record);
        EXPECT_EQ(result.record->commandLine, quoted(localPath()) + L" --zelb-import");
    }
}

// The first run has only the last candidate, so both earlier ones are logged as missing. The
// second adds the first candidate while the last stays installed, so the order alone decides and
// nothing is logged.
TEST_F(LauncherTest, FirstInstalledCandidateWinsAfterItsMissLines) {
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

// No child runs, so standard output must stay empty and the log must hold exactly the three
// misses, in search order, and the fatal line.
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
    // The program is in both folders, so only the path in the child's command line shows which one
    // was chosen.
    setVariable(L"ProgramW6432", root + L"\\native");
    const Result result = runWith(L"");
    ASSERT_TRUE(result.record);
    EXPECT_EQ(result.record->commandLine, quoted(native) + L" --zelb-import");
}

// Programs planted under the current folder or the root of the current drive
// are never started, whatever the install-folder variables say.
TEST_F(LauncherTest, UnsetOrRelativeFoldersNeverStartAPlantedProgram) {
    // The launcher's current folder is work, so this is just where the relative value rel would
    // lead.
    install(root + L"\\work\\rel\\Programs\\velmar-app\\velmar-app.exe");
    setVariable(L"LOCALAPPDATA", L"rel");
    Result result = runWith(L"");
    EXPECT_EQ(result.status, 1u);
    EXPECT_EQ(messages(result.error).at(0), "velmar-app not found in path rel/Programs/velmar-app/velmar-app.exe");

    // The root of the current drive: drive Q:, mapped for this test by the
    // build to an empty folder, holds programs at the paths that unset or
    // empty variables give.
    if (GetFileAttributesW(L"Q:\\") == INVALID_FILE_ATTRIBUTES) {
        GTEST_SKIP() << "drive Q: is not mapped (ZELB_DRIVE_Q): the root-of-drive case is not run";
    }
    install(L"Q:\\Programs\\velmar-app\\velmar-app.exe");
    install(L"Q:\\velmar-app\\velmar-app.exe");
    setVariable(L"LOCALAPPDATA", std::nullopt);
    setVariable(L"ProgramW6432", std::nullopt);
    setVariable(L"ProgramFiles", L"");
    setVariable(L"ProgramFiles(x86)", std::nullopt);
    // Paths that begin with a slash refer to the root of the current drive, so the launcher has to
    // run on Q: for the planted programs to be within reach.
    workFolder = L"Q:\\";
    result = runWith(L"");
    // Drive Q: lies outside root, which is all that TearDown removes.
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
    // Covers the entries that are easily lost: the drive folders whose names begin with an equals
    // sign, an entry with no equals sign, and two names that differ only in case.
    environment.insert(environment.begin(), {L"=C:=C:\\one", L"=D:=D:\\two", L"ZELB_CASE=first", L"no equals sign"});
    environment.push_back(L"zelb_case=second");
    const Result result = runWith(L"");
    ASSERT_TRUE(result.record);
    // The launcher's own input is a pipe that stays open, so an end of file shows that the child
    // was given something else.
    EXPECT_EQ(result.record->input, L"eof");
    EXPECT_EQ(result.record->folder, root + L"\\work");
    EXPECT_EQ(result.output, "child-out\n");
    EXPECT_EQ(result.error, "child-err\n");
    std::vector<std::wstring> expected = environment;
    // Index 2 is ZELB_CASE=first. The two spellings count as one variable: the later entry, with
    // its spelling and value, takes the place of the earlier one, and nothing remains at the end.
    expected[2] = L"zelb_case=second";
    expected.pop_back();
    // The system sets ProgramFiles in every process to the program folder of
    // that process's own bitness.
    std::vector<std::wstring> received = result.record->environment;
    for (auto* list : {&expected, &received}) {
        std::erase_if(*list, [](const std::wstring& e) { return e.rfind(L"ProgramFiles=", 0) == 0; });
    }
    EXPECT_EQ(received, expected);
}

// Holding the child removes the race: without it a quick child could end before the check and look
// as if the launcher had waited.
TEST_F(LauncherTest, LauncherEndsWhileTheChildRunsOn) {
    install(localPath());
    const Result result = run(L"\"" + launcher() + L"\"", Output::file, true);
    EXPECT_EQ(result.status, 0u);
    EXPECT_TRUE(result.childRanOnAfterLauncher);
}

TEST_F(LauncherTest, StartsTheChildWithoutAStandardOutput) {
    install(localPath());
    for (const Output output : {Output::invalid, Output::none}) {
        const Result result = runWith(L"", output);
        EXPECT_EQ(result.status, 0u);
        ASSERT_TRUE(result.record);
        // INVALID_HANDLE_VALUE has the same value as the pseudo-handle of the current process; the
        // child must not receive a real process handle made from it.
        EXPECT_NE(result.record->outputHandle, L"process");
    }
}

TEST_F(LauncherTest, ChildInheritsTheErrorMode) {
    if (underWine()) {
        GTEST_SKIP() << "Wine does not pass the error mode on to a child; the launcher's own mode is checked in-process";
    }
    install(localPath());
    const Result result = runWith(L"");
    ASSERT_TRUE(result.record);
    const UINT wanted = SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX;
    // The mask lets the child have further flags; only these three are required.
    EXPECT_EQ(result.record->errorMode & wanted, wanted);
}

TEST_F(LauncherTest, StartFailuresAreOneLineWithStatusOne) {
    // A directory where the program should be, and no file with an extension added.
    makeFolders(localPath());
    Result result = runWith(L"");
    EXPECT_EQ(result.status, 1u);
    // The exec message shows the path with its backslashes doubled, while forward slashes stay
    // single: root\local/Programs appears as root\\local/Programs.
    const std::string escaped = [&] {
        std::string s;
        for (const char c : utf8(localPath())) {
            s += c == '\\' ? "\\\\" : std::string(1, c);
        }
        return s;
    }();
    EXPECT_EQ(messages(result.error),
              (std::vector<std::string>{"Command finished with error: exec: \"" + escaped + "\": file does not exist"}));

    // This value holds only empty items, so there are no extensions to try. The path itself is
    // checked, and the reason is now that it is a directory.
    setVariable(L"PATHEXT", L";");
    result = runWith(L"");
    EXPECT_EQ(messages(result.error),
              (std::vector<std::string>{"Command finished with error: exec: \"" + escaped + "\": permission denied"}));
    setVariable(L"PATHEXT", std::nullopt);
    // A file of the same name cannot be created while the directory is there.
    removeTree(localPath());

    // A file that is not a program.
    makeFolders(folderOf(localPath()));
    const HANDLE text = CreateFileW(localPath().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written;
    // The 15 bytes are 13 characters and the line end of two.
    WriteFile(text, "not a program\r\n", 15, &written, nullptr);
    CloseHandle(text);
    // The file exists, so resolving succeeds and the failure comes from process creation. Its
    // message begins with fork/exec and shows the path without quotes or doubled backslashes.
    result = runWith(L"");
    EXPECT_EQ(result.status, 1u);
    EXPECT_EQ(messages(result.error), (std::vector<std::string>{"Command finished with error: fork/exec " +
                                                                utf8(localPath()) + ": " + systemText(193)}));
}

// Windows refuses a command line of more than 32767 units; Wine would cut it.
TEST_F(LauncherTest, OverLongChildCommandLineIsRefusedNotCut) {
    install(localPath());
    const std::wstring launcherName = L"\"" + launcher() + L"\" ";
    // The launcher's own line gets 32766 units, which with the NUL is the 32767 that
    // CreateProcessW still takes. The test counts on the child's line being longer, as it adds
    // --zelb-import and has the installed path in place of the launcher's.
    const std::wstring arguments(32766 - launcherName.size(), L'x');
    const Result result = run(launcherName + arguments);
    EXPECT_EQ(result.status, 1u);
    EXPECT_FALSE(result.record);
    EXPECT_EQ(messages(result.error), (std::vector<std::string>{"Command finished with error: fork/exec " +
                                                                utf8(localPath()) + ": " + systemText(206)}));
}

}  // namespace
