// The real launcher in a hostile world: missing standard handles, install
// folders in any state, odd PATHEXT values, huge environments and command
// lines. Whatever it is given, it ends with status 0 or 1 and its documented
// output, and velmar-app gets its arguments unchanged. Windows code only.
#include <aclapi.h>
#include <winioctl.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "tests/platform/handles_windows.hpp"
#include "tests/platform/launcher_fixture.hpp"

namespace {

using namespace e2e;

// An argument as a caller that always quotes writes it on the launcher's
// command line: in quotes, 2n+1 backslashes before a literal quote, and a
// trailing run of n backslashes doubled before the closing quote.
std::wstring alwaysQuoted(const std::wstring& argument) {
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(2 * backslashes, L'\\');
    return out + L"\"";
}

class HostileTest : public LauncherTest {
protected:
    // The candidates for the three install folders.
    static std::wstring localCandidate(const std::wstring& folder) {
        return folder + L"/Programs/velmar-app/velmar-app.exe";
    }
    static std::wstring programCandidate(const std::wstring& folder) { return folder + L"/velmar-app/velmar-app.exe"; }

    // Status 1, nothing on standard output, and one miss line per candidate
    // and the fatal line on standard error.
    static void expectNotFound(const Result& result, const std::wstring& local, const std::wstring& programFiles,
                               const std::wstring& programFilesX86) {
        EXPECT_EQ(result.status, 1u);
        EXPECT_EQ(result.output, "");
        EXPECT_FALSE(result.record);
        // Compared as text: a line break in a folder goes into its line as it is.
        EXPECT_EQ(withoutStamps(result.error), miss(localCandidate(local)) + "\n" +
                                                   miss(programCandidate(programFiles)) + "\n" +
                                                   miss(programCandidate(programFilesX86)) + "\n" + fatal + "\n");
    }

    void checkMissingStreams(Stream kind);
    void checkStreamsThatReachTheLauncher(Stream kind, LONG_PTR value, const char* what);

    // Status 0, and the child started as velmar-app from the candidate, with
    // the import flag and then the forwarded arguments, as both the system's
    // and the C runtime's parse of its command line give them.
    static void expectStarted(const Result& result, const std::wstring& candidate,
                              const std::vector<std::wstring>& forwarded = {}) {
        EXPECT_EQ(result.status, 0u);
        ASSERT_TRUE(result.record);
        std::vector<std::wstring> arguments{candidate, L"--zelb-import"};
        arguments.insert(arguments.end(), forwarded.begin(), forwarded.end());
        EXPECT_TRUE(result.record->shellArguments == arguments) << utf8(result.record->commandLine);
        EXPECT_TRUE(result.record->runtimeArguments == arguments) << utf8(result.record->commandLine);
    }
};

std::string startFailure(const std::wstring& path, DWORD code) {
    return "Command finished with error: fork/exec " + shown(path) + ": " + systemText(code);
}

// The path as the executable check quotes it in its failures.
std::string execFailure(const std::wstring& path, const char* reason) {
    std::string escaped;
    for (const char c : utf8(path)) {
        escaped += c == '\\' ? "\\\\" : std::string(1, c);
    }
    return "Command finished with error: exec: \"" + escaped + "\": " + reason;
}

// The text repeated after the head until it has exactly the length.
std::wstring filledTo(std::wstring head, const std::wstring& piece, std::size_t length) {
    while (head.size() < length) {
        head += piece;
    }
    head.resize(length);
    return head;
}

// A drive letter that names no drive here, from Z: down (GetLogicalDrives):
// a folder value on it probes nothing of the machine's.
std::optional<wchar_t> freeDriveLetter() {
    const DWORD drives = GetLogicalDrives();
    for (int letter = 25; letter >= 3; --letter) {
        if (!(drives & (1u << letter))) {
            return static_cast<wchar_t>(L'A' + letter);
        }
    }
    return std::nullopt;
}

// A serial port name that names no device here (QueryDosDeviceW), so that
// probing it opens no real port.
std::optional<std::wstring> absentSerialPort() {
    wchar_t target[MAX_PATH];
    for (int number = 200; number <= 255; ++number) {
        const std::wstring name = L"COM" + std::to_wstring(number);
        if (QueryDosDeviceW(name.c_str(), target, MAX_PATH) == 0 && GetLastError() == ERROR_FILE_NOT_FOUND) {
            return name;
        }
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// Standard handles

// The launcher never reads its standard input, and hands its output and
// error on to the application; a handle that is missing or names nothing
// changes neither its status nor what the application is started with, and
// log lines for a missing standard error are lost without a fault.
void HostileTest::checkMissingStreams(Stream kind) {
    install(localPath());
    const Streams allMissing{kind, kind, kind};
    Result result = runWith(L"a b", allMissing);
    expectStarted(result, localPath(), {L"a", L"b"});
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.error, "");
    if (result.record) {
        EXPECT_EQ(result.record->input, L"eof");
        // Zero, or INVALID_HANDLE_VALUE passed on: never another object.
        EXPECT_TRUE(result.record->outputHandle == L"none" || result.record->outputHandle == L"invalid")
            << utf8(result.record->outputHandle);
    }

    // Nothing installed: the lines go nowhere, the status is still 1.
    setVariable(L"LOCALAPPDATA", root + L"\\nothing here");
    result = runWith(L"a", allMissing);
    EXPECT_EQ(result.status, 1u);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.error, "");

    // Input and output missing, error open: every line is written.
    result = runWith(L"a", {kind, kind, Stream::open});
    expectNotFound(result, root + L"\\nothing here", root + L"\\Program Files", root + L"\\Program Files (x86)");
}

TEST_F(HostileTest, StandardHandlesOfZero) { checkMissingStreams(Stream::none); }

// INVALID_HANDLE_VALUE, or a value that names no handle, as the launcher's
// three standard handles: it behaves as with zero. Where the system hands a
// new process zero for such a value, that is the case above, and the launcher
// never sees the value: each is checked where the recording program, started
// with it, shows that the system passes it on as it is (Windows does; Wine 10
// for a value that names no handle; Wine 8 for neither).
void HostileTest::checkStreamsThatReachTheLauncher(Stream kind, LONG_PTR value, const char* what) {
    program = recorder();
    run(quoted(recorder()), {kind, kind, kind});
    program = launcher();
    const std::optional<Record> self = waitForRecord();
    ASSERT_TRUE(self);
    if (self->outputHandleValue == 0) {
        GTEST_SKIP() << "a process started with " << what
                     << " as its standard handles gets zero here (as Wine does), so the launcher would only see zero: "
                        "StandardHandlesOfZero";
    }
    ASSERT_EQ(self->outputHandleValue, value);
    checkMissingStreams(kind);
}

TEST_F(HostileTest, StandardHandlesThatAreInvalid) {
    checkStreamsThatReachTheLauncher(Stream::invalid, -1, "INVALID_HANDLE_VALUE");
}

TEST_F(HostileTest, StandardHandlesThatNameNothing) {
    checkStreamsThatReachTheLauncher(Stream::closed, reinterpret_cast<LONG_PTR>(closedHandle),
                                     "a value that names no handle");
}

// Started from the desktop, a shortcut or a window program on Windows 11 24H2
// and later, the launcher gets no console (its manifest asks for none), and
// so no standard handles at all. Started detached, with none given and
// nothing inherited, it still starts the application with the exact
// arguments and hands it no standard output, or ends with status 1 when
// nothing is installed; the test process's handles are the same afterwards.
// The application is the recording program built as a window program: a
// console program started without a console gets a new one from the
// system, with handles of its own, which would hide what it was handed.
TEST_F(HostileTest, WithoutAConsoleOrAnyStandardHandle) {
    makeFolders(folderOf(localPath()));
    ASSERT_TRUE(
        CopyFileW((ownFolder() + L"\\record_child_window.exe").c_str(), literalPath(localPath()).c_str(), FALSE))
        << GetLastError();
    // What a process started so has, as the recording program shows it.
    program = localPath();
    Result result = run(quoted(localPath()), {.detached = true});
    EXPECT_EQ(result.status, 0u);
    const std::optional<Record> self = waitForRecord();
    ASSERT_TRUE(self);
    ASSERT_EQ(self->outputHandle, L"none") << "a detached process has a standard output here";
    ASSERT_NE(self->input, L"eof") << "a detached process has a standard input here";

    program = launcher();
    // Once before counting, so that what this process opens on the first
    // start of a child (its record read, its arguments split) is open.
    runWith(L"one \"two three\"", {.detached = true});
    const auto before = handles::ownHandles();
    result = runWith(L"one \"two three\"", {.detached = true});
    expectStarted(result, localPath(), {L"one", L"two three"});
    if (result.record) {
        EXPECT_EQ(result.record->input, L"eof");
        EXPECT_EQ(result.record->outputHandle, L"none");
        EXPECT_EQ(result.record->outputHandleValue, 0);
        // Only those Wine gives every window program: none inherited.
        EXPECT_EQ(result.record->foreignProcessHandles, self->foreignProcessHandles);
    }
    EXPECT_EQ(result.output + result.error, "");

    removeTree(root + L"\\local\\Programs");
    result = runWith(L"x", {.detached = true});
    EXPECT_EQ(result.status, 1u);
    EXPECT_FALSE(result.childStarted);
    EXPECT_EQ(result.output + result.error, "");
    const auto after = handles::ownHandles();
    if (!before || !after) {
        GTEST_SKIP() << handles::hiddenTable;
    }
    EXPECT_EQ(handles::changes(*before, *after), "") << "by the runs";
}

// ---------------------------------------------------------------------------
// Install folders

struct FolderCase {
    const char* what;
    std::wstring local;
    std::wstring programFiles;
    std::wstring programFilesX86;
};

// Values that name no installation, whatever the system makes of them: each
// gives its miss line, as the log shows it, and the search goes on. An unset,
// empty or relative value is never probed.
TEST_F(HostileTest, FolderValuesThatNameNoInstallationAreMisses) {
    const std::wstring at = root + L"\\";
    // A value of at most 32767 units, the most a variable holds, that makes
    // a candidate of 32768 + n units in the \\?\ form, longer than any
    // Windows call takes. A system that keeps only the low 16 bits of its NT
    // form's byte length, as Wine does, cuts it to its first n units: \??\
    // and the Windows folder, which exists.
    wchar_t windows[MAX_PATH];
    const std::wstring folder(windows, GetWindowsDirectoryW(windows, MAX_PATH));
    ASSERT_LE(folder.size(), programCandidate(L"").size() - 5) << "no room for the Windows folder in the cut";
    const std::optional<wchar_t> drive = freeDriveLetter();
    const std::optional<std::wstring> port = absentSerialPort();
    if (!drive || !port) {
        GTEST_SKIP() << (drive ? "every name from COM200 to COM255 is a device here"
                               : "every drive letter from D: to Z: is in use here")
                     << ": no device or drive the cases could probe without touching the machine's";
    }
    const auto cutToAnExistingFolder = [&](const std::wstring& candidateEnd) {
        return filledTo(L"\\\\?\\" + folder + L"\\", L"c", 32768 + 4 + folder.size() - candidateEnd.size());
    };
    const FolderCase cases[] = {
        {"32767 characters", filledTo(L"C:\\", L"a", 32767), filledTo(at, L"segment\\", 32767),
         filledTo(L"\\\\?\\" + at, L"b", 32767)},
        {"cut by a 16-bit length to an existing folder", cutToAnExistingFolder(localCandidate(L"")),
         cutToAnExistingFolder(programCandidate(L"")), cutToAnExistingFolder(programCandidate(L""))},
        {"characters Windows paths reject", at + L"lo<c>al", at + L"pro|gram\"files", at + L"x86*?"},
        {"control characters", at + L"line\nfeed", at + L"carriage\rreturn", at + L"tab\tand\x1b" + L"escape"},
        {"Unicode line breaks", at + L"next\x85line", at + L"line\x2028separator", at + L"paragraph\x2029separator"},
        {"trailing dots and blanks", at + L"local..", at + L"Program Files  ", at + L"Program Files (x86) ."},
        {"device names", at + L"CON", L"\\\\.\\NUL", L"\\\\.\\" + *port},
        {"relative device names", L"NUL", L"CON", *port},
        // Shares of this machine that do not exist: a name of another host
        // would have Windows ask the network for it.
        {"UNC forms", L"\\\\localhost\\zelb-no-such-share", L"\\\\?\\UNC\\localhost\\zelb-no-such-share",
         L"\\\\.\\UNC\\127.0.0.1\\zelb-no-such-share"},
        {"extended-length forms", L"\\\\?\\" + at + L"missing", L"\\\\?\\" + at + L"local/missing",
         L"\\\\?\\" + std::wstring(1, *drive) + L":"},
    };
    for (const FolderCase& c : cases) {
        SCOPED_TRACE(c.what);
        setFolders(c.local, c.programFiles, c.programFilesX86);
        expectNotFound(runWith(L"x"), c.local, c.programFiles, c.programFilesX86);
    }
}

// Other spellings of a folder that holds the installation: the application
// is found and started from the candidate as it was spelt.
TEST_F(HostileTest, FolderFormsThatReachTheInstallationStartIt) {
    if (const std::optional<std::string> why = unstartableHere(localCandidate(L"\\\\.\\" + root + L"\\local"))) {
        GTEST_SKIP() << *why;
    }
    install(localPath());
    const std::wstring forms[] = {
        L"\\\\.\\" + root + L"\\local",
        L"\\\\?\\" + root + L"\\local",
    };
    for (const std::wstring& folder : forms) {
        SCOPED_TRACE(utf8(folder));
        setVariable(L"LOCALAPPDATA", folder);
        const Result result = runWith(L"x");
        expectStarted(result, localCandidate(folder), {L"x"});
        EXPECT_EQ(result.error, "child-err\n");
    }
}

TEST_F(HostileTest, UncFoldersReachAShare) {
    // Only this machine's own name: another would have Windows ask the network.
    std::wstring share, shareFolder, host;
    if (underWine()) {
        // Wine maps \\host\share to the folder dosdevices\unc\host\share of
        // its prefix, which WINECONFIGDIR names as \??\Z:\...
        const std::wstring prefix = variable(L"WINECONFIGDIR");
        ASSERT_EQ(prefix.rfind(L"\\??\\", 0), 0u) << utf8(prefix);
        const std::wstring name = L"zelb-e2e-" + std::to_wstring(GetCurrentProcessId());
        host = prefix.substr(4) + L"\\dosdevices\\unc\\localhost";
        shareFolder = host + L"\\" + name;
        share = L"\\\\localhost\\" + name;
    } else {
        // The administrative share of the drive that holds the test's folders.
        shareFolder = root;
        share = L"\\\\localhost\\" + root.substr(0, 1) + L"$" + root.substr(2);
    }
    install(shareFolder + L"\\Programs\\velmar-app\\velmar-app.exe");
    const bool reachable = GetFileAttributesW((share + L"\\Programs").c_str()) != INVALID_FILE_ATTRIBUTES;
    if (reachable) {
        for (const std::wstring& folder : {share, L"\\\\?\\UNC\\" + share.substr(2)}) {
            SCOPED_TRACE(utf8(folder));
            setVariable(L"LOCALAPPDATA", folder);
            const Result result = runWith(L"");
            expectStarted(result, localCandidate(folder));
            EXPECT_EQ(result.error, "child-err\n");
        }
    }
    removeTree(shareFolder + L"\\Programs");
    if (!host.empty()) {
        RemoveDirectoryW(literalPath(shareFolder).c_str());
        // dosdevices\unc\localhost and dosdevices\unc, when nothing else is in them
        RemoveDirectoryW(literalPath(host).c_str());
        RemoveDirectoryW(literalPath(folderOf(host)).c_str());
    }
    if (!reachable) {
        GTEST_SKIP() << utf8(share) << " cannot be reached here: no share to search";
    }
}

// The presence test and the start must see the same file. A plain path
// loses a single trailing dot from each of its names, while a \\?\ path is
// taken literally; the launcher may probe a long path in its \\?\ form, but
// not when that would read a name otherwise than the start does. Each case
// states whether the candidate, read by the plain-path rules, names the
// installed program.
TEST_F(HostileTest, TrailingDotsAndBlanksFollowThePlainPathRules) {
    // A long candidate (248 bytes and more) is probed in the \\?\ form; one
    // under MAX_PATH can still be started.
    if (root.size() + 4 + 35 + 1 > 252) {
        GTEST_SKIP() << "the test's folder (" << utf8(root) << ") is " << root.size()
                     << " units: no room for a name in a candidate of 252 (a shorter TEMP makes room)";
    }
    const std::wstring padding(252 - root.size() - 4 - 35, L'p');
    const std::wstring longDot = root + L"\\" + padding + L"\\x.";
    const std::wstring longBlank = root + L"\\" + padding + L"\\x ";
    ASSERT_EQ(localCandidate(longDot).size(), 252u);
    struct Case {
        std::wstring folder;
        std::wstring installed;  // where the recording program is put, taken literally
        bool found;
    };
    const Case cases[] = {
        {root + L"\\local.", localPath(), true},
        {longDot, localCandidate(root + L"\\" + padding + L"\\x"), true},
        {longDot, localCandidate(longDot), false},
        // A trailing blank stays in a name that is not the last.
        {longBlank, localCandidate(longBlank), true},
        {root + L"\\local ", localCandidate(root + L"\\local "), true},
    };
    for (const auto& [folder, installed, found] : cases) {
        SCOPED_TRACE(utf8(folder) + " holding " + utf8(installed));
        install(installed);
        setVariable(L"LOCALAPPDATA", folder);
        const Result result = runWith(L"");
        if (found) {
            expectStarted(result, localCandidate(folder));
            EXPECT_EQ(result.error, "child-err\n");
        } else {
            expectNotFound(result, folder, root + L"\\Program Files", root + L"\\Program Files (x86)");
        }
        removeTree(folderOf(folderOf(folderOf(installed))));
    }
}

// A folder value of 32767 characters that still leads to the installation
// (through "." segments) makes a command line longer than Windows takes.
TEST_F(HostileTest, LongestFolderValueToAnInstallationIsRefusedNotCut) {
    install(localPath());
    const std::wstring folder = filledTo(root + L"\\local", L"\\.", 32767);
    setVariable(L"LOCALAPPDATA", folder);
    const Result result = runWith(L"");
    EXPECT_EQ(result.status, 1u);
    EXPECT_FALSE(result.record);
    EXPECT_EQ(messages(result.error), (std::vector<std::string>{startFailure(localCandidate(folder), 206)}));
}

// Another process holds the program open without sharing. The presence test
// does not open the file (Wine answers it from the file's metadata, as
// Windows does for an ordinary file), so the candidate is found; the start
// then needs to read the file and fails with ERROR_SHARING_VIOLATION, on
// Wine as on Windows. A handle without data access locks nothing.
TEST_F(HostileTest, ProgramLockedByAnotherHandle) {
    install(localPath());
    install(programFilesPath());
    const std::pair<DWORD, bool> cases[] = {{GENERIC_READ | GENERIC_WRITE, false}, {FILE_READ_ATTRIBUTES, true}};
    for (const auto& [access, starts] : cases) {
        SCOPED_TRACE("access " + std::to_string(access));
        const HANDLE lock = CreateFileW(localPath().c_str(), access, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(lock, INVALID_HANDLE_VALUE) << GetLastError();
        const Result result = runWith(L"");
        CloseHandle(lock);
        if (starts) {
            expectStarted(result, localPath());
        } else {
            EXPECT_EQ(result.status, 1u);
            EXPECT_FALSE(result.record);
            EXPECT_EQ(messages(result.error),
                      (std::vector<std::string>{startFailure(localPath(), ERROR_SHARING_VIOLATION)}));
        }
    }
}

// Sets a DACL on the folder, propagated to what it holds: deny-all when
// closed, else full access for everyone. Everyone is named by its SID,
// S-1-1-0: its account name is in the system's language.
DWORD setFolderAccess(const std::wstring& folder, bool closed) {
    BYTE everyone[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof everyone;
    if (!CreateWellKnownSid(WinWorldSid, nullptr, everyone, &size)) {
        return GetLastError();
    }
    EXPLICIT_ACCESSW entry{};
    entry.grfAccessPermissions = GENERIC_ALL;
    entry.grfAccessMode = closed ? DENY_ACCESS : GRANT_ACCESS;
    entry.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
    BuildTrusteeWithSidW(&entry.Trustee, everyone);
    PACL acl = nullptr;
    DWORD code = SetEntriesInAclW(1, &entry, nullptr, &acl);
    if (code == ERROR_SUCCESS) {
        std::wstring name = folder;
        code = SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT,
                                     DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                     acl, nullptr);
        LocalFree(acl);
    }
    return code;
}

// A folder closed to everyone (setFolderAccess) for as long as it lives: its
// access is given back when the case ends, skipped, failed or not, and on
// Ctrl+C, Ctrl+Break or the console's closing, which end the process (a
// console control handler runs then). Nothing runs when the process is
// ended from outside (TerminateProcess, TerminateJobObject).
class ClosedFolder {
public:
    explicit ClosedFolder(std::wstring folder) : folder_(std::move(folder)) {
        SetConsoleCtrlHandler(reopenOnSignal, TRUE);
        closed_.store(&folder_);
        code_ = setFolderAccess(folder_, true);
    }
    ~ClosedFolder() {
        reopen();
        SetConsoleCtrlHandler(reopenOnSignal, FALSE);
    }
    ClosedFolder(const ClosedFolder&) = delete;
    ClosedFolder& operator=(const ClosedFolder&) = delete;

    // The error code of the closing.
    DWORD code() const { return code_; }
    // Gives the access back, once: the error code of that.
    DWORD reopen() {
        const std::wstring* folder = closed_.exchange(nullptr);
        return folder ? setFolderAccess(*folder, false) : ERROR_SUCCESS;
    }

private:
    static BOOL WINAPI reopenOnSignal(DWORD) {
        if (const std::wstring* folder = closed_.exchange(nullptr)) {
            setFolderAccess(*folder, false);
        }
        return FALSE;  // and the process ends as it would have
    }
    static inline std::atomic<const std::wstring*> closed_{nullptr};
    std::wstring folder_;
    DWORD code_ = ERROR_SUCCESS;
};

// A candidate in a folder the launcher may not enter is a miss.
TEST_F(HostileTest, FolderWithoutAccessRightsIsAMiss) {
    install(localPath());
    install(programFilesPath());
    ClosedFolder folder(root + L"\\local\\Programs");
    if (folder.code() != ERROR_SUCCESS) {
        GTEST_SKIP() << "a DACL cannot be set on a folder here: error " << folder.code();
    }
    const bool closed = GetFileAttributesW(localPath().c_str()) == INVALID_FILE_ATTRIBUTES;
    Result result;
    if (closed) {
        result = runWith(L"");
    }
    ASSERT_EQ(folder.reopen(), static_cast<DWORD>(ERROR_SUCCESS));
    if (!closed && underWine()) {
        GTEST_SKIP() << "a deny-all DACL leaves the folder open: Wine stores security descriptors but checks no "
                        "access to files";
    }
    // On Windows an entry that denies Everyone all access keeps this account
    // out; as the owner it keeps only the right to read and set the DACL.
    ASSERT_TRUE(closed) << "a deny-all DACL leaves the folder open";
    expectStarted(result, programFilesPath());
    EXPECT_EQ(messages(result.error), (std::vector<std::string>{miss(localPath()), "child-err (unstamped)"}));
}

// Makes the folder a junction (a mount point) to the target; the error code
// when the file system refuses.
DWORD makeJunction(const std::wstring& link, const std::wstring& target) {
    if (!CreateDirectoryW(link.c_str(), nullptr)) {
        return GetLastError();
    }
    const HANDLE folder = CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (folder == INVALID_HANDLE_VALUE) {
        return GetLastError();
    }
    const std::wstring substitute = L"\\??\\" + target;
    // The mount point's header, then its two names, each with its null, in
    // a buffer sized from them.
    struct MountPoint {
        DWORD tag;
        WORD dataLength;
        WORD reserved;
        WORD substituteOffset, substituteLength, printOffset, printLength;
    } data{};
    const std::size_t namesSize = (substitute.size() + 1 + target.size() + 1) * sizeof(wchar_t);
    data.tag = IO_REPARSE_TAG_MOUNT_POINT;
    data.substituteLength = static_cast<WORD>(substitute.size() * sizeof(wchar_t));
    data.printOffset = static_cast<WORD>(data.substituteLength + sizeof(wchar_t));
    data.printLength = static_cast<WORD>(target.size() * sizeof(wchar_t));
    data.dataLength = static_cast<WORD>(8u + namesSize);
    std::vector<char> buffer(sizeof data + namesSize, '\0');
    std::memcpy(buffer.data(), &data, sizeof data);
    std::memcpy(buffer.data() + sizeof data, substitute.c_str(), data.substituteLength);
    std::memcpy(buffer.data() + sizeof data + data.printOffset, target.c_str(), data.printLength);
    DWORD returned;
    const BOOL ok = DeviceIoControl(folder, FSCTL_SET_REPARSE_POINT, buffer.data(), static_cast<DWORD>(buffer.size()),
                                    nullptr, 0, &returned, nullptr);
    const DWORD code = ok ? ERROR_SUCCESS : GetLastError();
    CloseHandle(folder);
    return code;
}

// A junction leads to the installation; a junction to itself is a miss.
TEST_F(HostileTest, JunctionsAreFollowedAndTheirLoopsMissed) {
    install(programFilesPath());
    const std::wstring junction = root + L"\\junction", loop = root + L"\\loop";
    const DWORD code = makeJunction(junction, root + L"\\Program Files");
    if (code != ERROR_SUCCESS) {
        RemoveDirectoryW(junction.c_str());
        if (underWine()) {
            GTEST_SKIP() << "FSCTL_SET_REPARSE_POINT failed with error " << code
                         << ": Wine makes no junctions; folder links made on the Linux side, which Wine shows as "
                            "reparse points, are followed in LinkedFoldersAndLinkLoops";
        }
        if (!holdsReparsePoints(root)) {
            GTEST_SKIP() << "the file system of " << utf8(root) << " holds no junctions";
        }
        // Any account may make a junction in a folder of its own on NTFS.
        FAIL() << "FSCTL_SET_REPARSE_POINT failed with error " << code;
    }
    ASSERT_EQ(makeJunction(loop, loop), static_cast<DWORD>(ERROR_SUCCESS));
    setFolders(loop, junction, root + L"\\Program Files (x86)");
    const Result result = runWith(L"");
    RemoveDirectoryW(junction.c_str());
    RemoveDirectoryW(loop.c_str());
    expectStarted(result, programCandidate(junction));
    EXPECT_EQ(messages(result.error), (std::vector<std::string>{miss(localCandidate(loop)), "child-err (unstamped)"}));
}

// Folder links: one to a folder, two that lead to each other, one to itself
// and a dangling one; and candidates that are a link to itself and a link to
// the recording program. Wine makes no symbolic links (CreateSymbolicLinkW
// succeeds and makes nothing), so under Wine the build makes them on the
// Linux side (ZELB_E2E_LINKS), and Wine shows a link to a folder as a reparse
// point and a link to a file as a plain file. Elsewhere the test makes them
// in its own folder, and Windows shows each as a reparse point. Either way a
// link is followed, and one that leads nowhere cannot be opened: a miss.
TEST_F(HostileTest, LinkedFoldersAndLinkLoops) {
    std::wstring links;
    if (underWine()) {
        links = variable(L"ZELB_E2E_LINKS");
        if (links.empty()) {
            GTEST_SKIP() << "ZELB_E2E_LINKS is not set: Wine makes no symbolic links, and the build's are not "
                            "available";
        }
        std::replace(links.begin(), links.end(), L'/', L'\\');
        links = L"Z:" + links;
    } else {
        links = root + L"\\links";
        for (const wchar_t* folder :
             {L"\\folder-target", L"\\file-loop\\Programs\\velmar-app", L"\\file-link\\Programs\\velmar-app"}) {
            makeFolders(links + folder);
        }
        if (const std::optional<std::string> why =
                makeSymbolicLinks(links, {{L"folder-link", L"folder-target", true},
                                          {L"loop-a", L"loop-b", true},
                                          {L"loop-b", L"loop-a", true},
                                          {L"self-loop", L"self-loop", true},
                                          {L"dangling", L"gone", true},
                                          {L"file-loop\\Programs\\velmar-app\\velmar-app.exe", L"velmar-app.exe", false},
                                          {L"file-link\\Programs\\velmar-app\\velmar-app.exe", recorder(), false}})) {
            GTEST_SKIP() << *why;
        }
    }
    links += L"\\";

    // Folder loops, a link to itself and a dangling link.
    setFolders(links + L"loop-a", links + L"self-loop", links + L"dangling");
    expectNotFound(runWith(L""), links + L"loop-a", links + L"self-loop", links + L"dangling");

    // A candidate that is itself a looping link; then a linked folder.
    install(links + L"folder-target\\velmar-app\\velmar-app.exe");
    setFolders(links + L"file-loop", links + L"folder-link", root + L"\\Program Files (x86)");
    Result result = runWith(L"");
    removeTree(links + L"folder-target\\velmar-app");
    expectStarted(result, programCandidate(links + L"folder-link"));
    EXPECT_EQ(messages(result.error),
              (std::vector<std::string>{miss(localCandidate(links + L"file-loop")), "child-err (unstamped)"}));

    // A candidate that is a link to the recording program.
    setFolders(links + L"file-link", root + L"\\Program Files", root + L"\\Program Files (x86)");
    result = runWith(L"");
    expectStarted(result, localCandidate(links + L"file-link"));
    EXPECT_EQ(result.error, "child-err\n");
}

// ---------------------------------------------------------------------------
// PATHEXT, when the candidate is a folder and the extensions are tried

TEST_F(HostileTest, OddPathextValues) {
    if (const std::optional<std::string> why = unstartableHere(localPath() + L". .exe")) {
        GTEST_SKIP() << *why;
    }
    makeFolders(localPath());
    std::wstring longList;
    for (int i = 0; longList.size() < 32767 - 6; ++i) {
        longList += L".z" + std::to_wstring(i) + L";";
    }
    longList = filledTo(longList, L";", 32767 - 6) + L";.ZELB";
    struct Case {
        const char* what;
        std::wstring pathext;
        std::wstring extension;  // a program is put at the candidate with this added
        const char* failure;     // or else the executable check fails with this
    };
    const Case cases[] = {
        {"very long", longList, L".zelb", nullptr},
        {"only separators", std::wstring(300, L';'), L"", "permission denied"},
        {"only dots", L"....;..;.", L"", "file does not exist"},
        // ". " and ". .exe " lose their trailing dots and blanks in the plain
        // path: the first names the folder, the second the program.
        {"blanks", L" ; .EXE ;\t", L". .exe", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.extension.empty()) {
            install(localPath() + c.extension);
        }
        setVariable(L"PATHEXT", c.pathext);
        const Result result = runWith(L"x");
        if (c.failure) {
            EXPECT_EQ(result.status, 1u);
            EXPECT_FALSE(result.record);
            EXPECT_EQ(messages(result.error), (std::vector<std::string>{execFailure(localPath(), c.failure)}));
        } else {
            expectStarted(result, localPath(), {L"x"});
            EXPECT_EQ(result.error, "child-err\n");
            DeleteFileW(literalPath(localPath() + c.extension).c_str());
        }
    }
}

// ---------------------------------------------------------------------------
// Environment and command line

TEST_F(HostileTest, ThousandsOfEnvironmentEntriesReachTheApplication) {
    install(localPath());
    for (int i = 0; i < 4000; ++i) {
        environment.push_back(i % 5 == 4 ? L"zelb entry " + std::to_wstring(i) + L" without equals sign"
                                         : L"ZELB_ENTRY_" + std::to_wstring(i) + L"=value " + std::to_wstring(i));
    }
    const Result result = runWith(L"");
    ASSERT_TRUE(result.record);
    const std::vector<std::wstring> expected = comparedEntries(environment);
    const std::vector<std::wstring> received = comparedEntries(result.record->environment);
    EXPECT_EQ(received.size(), expected.size());
    EXPECT_TRUE(received == expected);
}

TEST_F(HostileTest, TenThousandArgumentsAreForwardedInOrder) {
    install(localPath());
    std::wstring arguments;
    std::vector<std::wstring> forwarded;
    for (int i = 0; i < 10000; ++i) {
        arguments += i == 0 ? L"" : L" ";
        // Single ideographs, each its own; every hundredth one empty.
        forwarded.push_back(i % 100 == 99 ? std::wstring() : std::wstring(1, static_cast<wchar_t>(0x4E00 + i)));
        arguments += i % 100 == 99 ? std::wstring(L"\"\"") : forwarded.back();
    }
    const std::wstring line = quoted(launcher()) + L" " + arguments;
    ASSERT_LT(line.size(), 32767u);
    ASSERT_LT(quoted(localPath()).size() + std::wstring(L" --zelb-import ").size() + arguments.size(), 32767u)
        << "the child's command line";
    const Result result = run(line);
    expectStarted(result, localPath(), forwarded);
}

// Every UTF-16 unit a command line can carry (all but NUL, lone surrogates
// included), in four runs of 16384 units, each run as eight arguments.
TEST_F(HostileTest, EveryUtf16UnitIsForwardedUnchanged) {
    install(localPath());
    for (unsigned base = 0; base < 0x10000; base += 0x4000) {
        SCOPED_TRACE("units from " + std::to_string(base));
        std::wstring line = quoted(launcher());
        std::vector<std::wstring> forwarded;
        for (unsigned first = base; first < base + 0x4000; first += 0x800) {
            std::wstring argument;
            for (unsigned unit = first == 0 ? 1 : first; unit < first + 0x800; ++unit) {
                argument += static_cast<wchar_t>(unit);
            }
            line += L" " + alwaysQuoted(argument);
            forwarded.push_back(argument);
        }
        const Result result = run(line);
        expectStarted(result, localPath(), forwarded);
    }
}

}  // namespace
