// The real launcher, started the way a script or shortcut would start it,
// with a recording program installed as velmar-app.exe: what the end-to-end
// suites share, and the helpers the in-process Windows tests use too.
// Windows code only.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>
#include <tlhelp32.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "tests/kit/results.hpp"

namespace e2e {

inline std::wstring folderOf(const std::wstring& path) { return path.substr(0, path.find_last_of(L"\\/")); }

inline std::wstring ownFolder() {
    wchar_t path[MAX_PATH * 4];
    return folderOf(std::wstring(path, GetModuleFileNameW(nullptr, path, MAX_PATH * 4)));
}

// UTF-8, with an unpaired surrogate as U+FFFD.
inline std::string utf8(const std::wstring& text) {
    std::string out(text.size() * 3, '\0');
    out.resize(
        static_cast<std::size_t>(WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(),
                                                     static_cast<int>(out.size()), nullptr, nullptr)));
    return out;
}

// The path as Windows takes it literally (\\?\ form, backslashes only), so
// that names a plain path cannot reach, such as "x.", can be made and removed.
inline std::wstring literalPath(std::wstring path) {
    for (wchar_t& c : path) {
        c = c == L'/' ? L'\\' : c;
    }
    return path.rfind(L"\\\\", 0) == 0 ? path : L"\\\\?\\" + path;
}

inline std::string readFile(const std::wstring& path) {
    std::string content;
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return content;
    }
    char buffer[65536];
    DWORD n;
    while (ReadFile(file, buffer, sizeof buffer, &n, nullptr) && n > 0) {
        content.append(buffer, n);
    }
    CloseHandle(file);
    return content;
}

// Removes the folder and everything in it; a link is removed without
// touching what it points to.
inline void removeTree(const std::wstring& path) {
    const std::wstring literal = literalPath(path);
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW((literal + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            if (name == L"." || name == L"..") {
                continue;
            }
            const std::wstring child = literal + L"\\" + name;
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                !(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
                removeTree(child);
            } else if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveDirectoryW(child.c_str());
            } else {
                // Set on a link, the attributes would go to its target.
                if (!(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
                    SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
                }
                DeleteFileW(child.c_str());
            }
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    RemoveDirectoryW(literal.c_str());
}

// Makes the folder on a drive and every folder above it; the path is taken
// literally.
inline void makeFolders(const std::wstring& path) {
    const std::wstring literal = literalPath(path);
    // The first separator after \\?\X:\ ends the first folder.
    for (std::size_t at = literal.find(L'\\', 7); at != std::wstring::npos; at = literal.find(L'\\', at + 1)) {
        CreateDirectoryW(literal.substr(0, at).c_str(), nullptr);
    }
    CreateDirectoryW(literal.c_str(), nullptr);
}

// Whether the file system that holds the folder takes links and junctions
// (FAT and exFAT do not).
inline bool holdsReparsePoints(const std::wstring& folder) {
    wchar_t volume[MAX_PATH];
    DWORD flags = 0;
    return GetVolumePathNameW(folder.c_str(), volume, MAX_PATH) &&
           GetVolumeInformationW(volume, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) &&
           (flags & FILE_SUPPORTS_REPARSE_POINTS);
}

struct Link {
    std::wstring name;    // under the folder
    std::wstring target;  // a relative one is read from the link's folder
    bool folder;          // a link to a folder
};

// Makes the symbolic links under the folder, as an account without the
// privilege may where Windows allows it (CreateSymbolicLinkW with
// SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE: Developer Mode, Windows 10
// 1703 and later; Windows before 1703 refuses that flag with
// ERROR_INVALID_PARAMETER, so a link is then made without it). Why they
// cannot be made here, for a skip; a refusal for any other reason fails too.
inline std::optional<std::string> makeSymbolicLinks(const std::wstring& folder, const std::vector<Link>& links) {
    if (!holdsReparsePoints(folder)) {
        return "the file system of " + utf8(folder) + " holds no symbolic links";
    }
    for (const Link& link : links) {
        const std::wstring path = folder + L"\\" + link.name;
        const DWORD kind = link.folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0;
        DWORD code = CreateSymbolicLinkW(path.c_str(), link.target.c_str(),
                                          kind | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) ? 0 : GetLastError();
        if (code == ERROR_INVALID_PARAMETER) {
            code = CreateSymbolicLinkW(path.c_str(), link.target.c_str(), kind) ? 0 : GetLastError();
        }
        if (code == ERROR_PRIVILEGE_NOT_HELD) {
            return "this account may not make symbolic links (ERROR_PRIVILEGE_NOT_HELD): Windows lets elevated "
                   "administrators make them, and every account in Developer Mode (Windows 10 1703 and later)";
        }
        if (code != ERROR_SUCCESS) {
            ADD_FAILURE() << "cannot make the symbolic link " << utf8(path) << ": error " << code;
            return "a symbolic link was refused";
        }
    }
    return std::nullopt;
}

// What FormatMessageW says for the code in the language, without the line
// end with which the system ends every message (an oracle for the
// launcher's failure texts, which print the message alone); nothing where
// the system has no message in that language. Windows in another language
// has its US English messages only with the English language resources;
// without them FormatMessageW fails with ERROR_RESOURCE_LANG_NOT_FOUND, or
// ERROR_MUI_FILE_NOT_FOUND (FormatMessage, "dwLanguageId").
inline std::optional<std::string> systemTextIn(DWORD code, LANGID language) {
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, language, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (n == 0) {
        const DWORD error = GetLastError();
        EXPECT_TRUE(error == ERROR_RESOURCE_LANG_NOT_FOUND || error == ERROR_MUI_FILE_NOT_FOUND)
            << "no message " << code << " in language " << language << ": error " << error;
        return std::nullopt;
    }
    std::wstring message(text, n);
    LocalFree(text);
    EXPECT_TRUE(message.ends_with(L"\r\n")) << "message " << code << " has no line end of its own";
    return utf8(message.substr(0, message.size() - 2));
}

inline const LANGID usEnglish = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);

// The system's message for the code as the launcher's failure texts carry
// it: in US English, or, on a Windows without its English messages, in the
// language FormatMessageW picks by itself (language 0).
inline std::string systemText(DWORD code) {
    std::optional<std::string> text = systemTextIn(code, usEnglish);
    if (!text) {
        text = systemTextIn(code, 0);
    }
    EXPECT_TRUE(text) << "the system has no message " << code;
    return text.value_or("");
}

// The value of the environment variable; empty when unset.
inline std::wstring variable(const wchar_t* name) {
    wchar_t value[4096];
    const DWORD n = GetEnvironmentVariableW(name, value, 4096);
    return n > 0 && n < 4096 ? std::wstring(value, n) : std::wstring();
}

// The temporary folder, with its final separator, whatever its length;
// empty, with a failure, where the system gives none.
inline std::wstring temporaryFolder() {
    // GetTempPathW gives the size the path needs, its null included, when
    // the buffer is short, and its length once it fits.
    std::wstring path(MAX_PATH + 1, L'\0');
    DWORD length = GetTempPathW(static_cast<DWORD>(path.size()), path.data());
    while (length >= path.size()) {
        path.resize(length);
        length = GetTempPathW(static_cast<DWORD>(path.size()), path.data());
    }
    EXPECT_NE(length, 0u) << "GetTempPathW: error " << GetLastError();
    path.resize(length);
    return path;
}

inline bool underWine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

// Environment names that Wine sets in every new process of its own accord,
// whatever block its parent handed over:
// - its own WINE... names, and SystemDrive and SystemRoot (moved to the
//   end), in Wine 8 and 10;
// - PROCESSOR_ARCHITECTURE, the process's own architecture, added or put in
//   place of the block's value, in Wine 10;
// - PROCESSOR_ARCHITEW6432=AMD64 in a 32-bit process, added even when its
//   parent is 32-bit too, in Wine 10.
// No name of Windows' own is needed: Windows sets variables only in a
// process started by one of the other bitness (PROCESSOR_ARCHITECTURE,
// PROCESSOR_ARCHITEW6432, ProgramFiles, ProgramW6432, CommonProgramFiles,
// CommonProgramW6432: "WOW64 Implementation Details"), and documents none
// for x64 emulation on ARM64, while the test programs, the launcher and what
// it starts are all of one architecture.
inline bool isWineName(const std::wstring& entry) {
    static const wchar_t* const names[] = {
        L"WINEDATADIR=", L"WINEHOMEDIR=",  L"WINECONFIGDIR=",         L"WINEDLLDIR",
        L"WINELOADER=",  L"WINEUSERNAME=", L"WINEUSERLOCALE=",        L"WINEDLLOVERRIDES=",
        L"SystemDrive=", L"SystemRoot=",   L"PROCESSOR_ARCHITECTURE=", L"PROCESSOR_ARCHITEW6432="};
    for (const wchar_t* name : names) {
        if (entry.rfind(name, 0) == 0) {
            return true;
        }
    }
    return false;
}

// The entries to compare of an environment the launcher handed on: all, or,
// under Wine, all but ProgramFiles, which Wine sets in every new process to
// the program folder of that process's bitness. Windows sets it only in a
// process started by one of the other bitness ("WOW64 Implementation
// Details"), which the launcher never starts, so there it is compared.
inline std::vector<std::wstring> comparedEntries(std::vector<std::wstring> entries, bool wine = underWine()) {
    if (wine) {
        std::erase_if(entries, [](const std::wstring& e) { return e.rfind(L"ProgramFiles=", 0) == 0; });
    }
    return entries;
}

struct Record {
    std::wstring commandLine;
    std::wstring folder;
    DWORD processId = 0;
    std::wstring input;
    std::wstring outputHandle;  // its kind: "invalid", "none", "process" or "other"
    LONG_PTR outputHandleValue = 0;
    int foreignProcessHandles = 0;  // inherited handles to other processes or their threads
    UINT errorMode = 0;
    // The argument lists that CommandLineToArgvW and the C runtime make of
    // the command line.
    std::vector<std::wstring> shellArguments;
    std::vector<std::wstring> runtimeArguments;
    std::vector<std::wstring> environment;  // without Wine's own names
};

// The record the recording program wrote to the path (it writes it whole,
// under another name, then renames it); nothing when there is none.
inline std::optional<Record> readRecord(const std::wstring& path) {
    const std::string bytes = readFile(path);
    if (bytes.empty()) {
        return std::nullopt;
    }
    const std::wstring text(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
    std::vector<std::wstring> fields;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find(L'\0', start);
        fields.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    Record record;
    record.commandLine = fields.at(0);
    record.folder = fields.at(1);
    record.processId = static_cast<DWORD>(std::stoul(fields.at(2)));
    record.input = fields.at(3);
    record.outputHandle = fields.at(4);
    record.outputHandleValue = static_cast<LONG_PTR>(std::stoll(fields.at(5)));
    record.foreignProcessHandles = std::stoi(fields.at(6));
    record.errorMode = static_cast<UINT>(std::stoul(fields.at(7)));
    std::size_t next = 8;
    for (auto* list : {&record.shellArguments, &record.runtimeArguments}) {
        const std::size_t count = std::stoul(fields.at(next++));
        list->assign(fields.begin() + static_cast<std::ptrdiff_t>(next),
                     fields.begin() + static_cast<std::ptrdiff_t>(next + count));
        next += count;
    }
    for (std::size_t i = next; i < fields.size(); ++i) {
        if (!isWineName(fields[i])) {
            record.environment.push_back(fields[i]);
        }
    }
    return record;
}

// The record the recording program writes to the path, once it is there
// (a minute at most); nothing when none comes.
inline std::optional<Record> waitForRecord(const std::wstring& path) {
    for (int tries = 0; tries < 3000 && GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES; ++tries) {
        Sleep(20);
    }
    return readRecord(path);
}

// Whether a process that the given one created is running: one whose parent
// id is that process's, made after it (an id is reused, so an older process
// may name an earlier holder of it). The id stays the parent's while a handle
// to it is open. A console host that the system made for a process counts
// as that process's child, and is left out.
inline bool runsAChildOf(HANDLE parent) {
    FILETIME parentMade, unused[3];
    if (!GetProcessTimes(parent, &parentMade, &unused[0], &unused[1], &unused[2])) {
        ADD_FAILURE() << "GetProcessTimes: error " << GetLastError();
        return false;
    }
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        ADD_FAILURE() << "CreateToolhelp32Snapshot: error " << GetLastError();
        return false;
    }
    bool found = false;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more && !found; more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ParentProcessID != GetProcessId(parent) ||
            CompareStringOrdinal(entry.szExeFile, -1, L"conhost.exe", -1, TRUE) == CSTR_EQUAL) {
            continue;
        }
        const HANDLE child = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
        FILETIME made;
        found = child && GetProcessTimes(child, &made, &unused[0], &unused[1], &unused[2]) &&
                CompareFileTime(&made, &parentMade) >= 0;
        if (child) {
            CloseHandle(child);
        }
    }
    CloseHandle(snapshot);
    return found;
}

struct Result {
    DWORD status = 0;
    bool childStarted = false;  // the launcher created a process
    std::string output;         // the launcher's standard output, with the child's
    std::string error;          // likewise for standard error
    std::optional<Record> record;
    bool childRanOnAfterLauncher = false;
};

// How one standard handle reaches the launcher: open (a never-ending pipe
// for input, a file for output and error), zero, INVALID_HANDLE_VALUE, or
// closed: a value that names no handle in the launcher, as a parent passes
// on after closing a handle or without making it inheritable.
enum class Stream { open, none, invalid, closed };

struct Streams {
    Stream input = Stream::open;
    Stream output = Stream::open;
    Stream error = Stream::open;
    // Started as from the desktop where Windows gives the launcher no
    // console: DETACHED_PROCESS, no standard handles given, nothing
    // inherited (the three above are then unused).
    bool detached = false;
};

// Far above the handles that a process of this size ever has open.
inline const HANDLE closedHandle = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(0x3FFC));

inline HANDLE handleFor(Stream stream, HANDLE open) {
    switch (stream) {
        case Stream::open:
            return open;
        case Stream::none:
            return nullptr;
        case Stream::invalid:
            return INVALID_HANDLE_VALUE;
        case Stream::closed:
            return closedHandle;
    }
    return open;
}

inline void expectStampsWithin(const std::string& error, const SYSTEMTIME& before, const SYSTEMTIME& after);

// Why Windows will not start the program, copied to the path, when
// application control refuses it (the errors in applicationControlError);
// nothing when it starts. The check is made at the start itself, so a
// suspended start that is ended at once tells.
inline std::optional<std::string> whyApplicationControlBlocks(const std::wstring& program, const std::wstring& path) {
    makeFolders(folderOf(path));
    if (!CopyFileW(program.c_str(), literalPath(path).c_str(), FALSE)) {
        return std::nullopt;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    std::wstring line = L"\"" + path + L"\"";
    const DWORD code = CreateProcessW(path.c_str(), line.data(), nullptr, nullptr, FALSE,
                                      CREATE_SUSPENDED | CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process)
                           ? ERROR_SUCCESS
                           : GetLastError();
    if (code == ERROR_SUCCESS) {
        TerminateProcess(process.hProcess, 0);
        WaitForSingleObject(process.hProcess, 60000);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    DeleteFileW(literalPath(path).c_str());
    if (const std::optional<std::string> error = applicationControlError(code)) {
        return "application control (Smart App Control, App Control for Business, AppLocker or a software "
               "restriction policy) refuses to start a copy of the recording program, which the cases install as "
               "velmar-app: " +
               *error + " (" + systemTextIn(code, 0).value_or("no message") + ")";
    }
    return std::nullopt;
}

class LauncherTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::wstring temp = temporaryFolder();
        ASSERT_FALSE(temp.empty());
        static int counter = 0;
        root = temp + L"zelb e2e " + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter);
        removeTree(root);
        for (const wchar_t* folder :
             {L"", L"\\local", L"\\Program Files", L"\\Program Files (x86)", L"\\native", L"\\work", L"\\io"}) {
            makeFolders(root + folder);
        }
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
        // Once a program: whether the copies of the recording program may run here.
        static const std::optional<std::string> blocked =
            whyApplicationControlBlocks(recorder(), root + L"\\probe\\velmar-app.exe");
        if (blocked) {
            GTEST_SKIP() << *blocked;
        }
    }
    void TearDown() override { removeTree(root); }

    std::wstring localPath() const { return root + L"\\local/Programs/velmar-app/velmar-app.exe"; }
    std::wstring programFilesPath() const { return root + L"\\Program Files/velmar-app/velmar-app.exe"; }
    std::wstring programFilesX86Path() const { return root + L"\\Program Files (x86)/velmar-app/velmar-app.exe"; }

    static std::wstring launcher() { return folderOf(ownFolder()) + L"\\zelb-import.exe"; }
    static std::wstring recorder() { return ownFolder() + L"\\record_child.exe"; }

    // Copies the recording program to the path, taken literally.
    static void install(const std::wstring& path) {
        makeFolders(folderOf(path));
        ASSERT_TRUE(CopyFileW(recorder().c_str(), literalPath(path).c_str(), FALSE)) << GetLastError();
    }

    void setVariable(const std::wstring& name, const std::optional<std::wstring>& value) {
        std::erase_if(environment, [&](const std::wstring& e) { return e.rfind(name + L"=", 0) == 0; });
        if (value) {
            environment.push_back(name + L"=" + *value);
        }
    }

    // Sets all three install-folder variables; the second candidate's folder
    // is ProgramW6432, and ProgramFiles gets the same value.
    void setFolders(const std::wstring& local, const std::wstring& programFiles, const std::wstring& programFilesX86) {
        setVariable(L"LOCALAPPDATA", local);
        setVariable(L"ProgramW6432", programFiles);
        setVariable(L"ProgramFiles", programFiles);
        setVariable(L"ProgramFiles(x86)", programFilesX86);
    }

    // The launcher's environment block: the test's entries, then the extra ones.
    std::wstring environmentBlock(const std::vector<std::wstring>& extra = {}) const {
        std::wstring block;
        for (const auto* list : {&environment, &extra}) {
            for (const std::wstring& entry : *list) {
                block += entry + L'\0';
            }
        }
        return block + L'\0';
    }

    // Starts the launcher with the raw command line, the environment block and
    // the standard handles (or detached, with none), in the work folder, and
    // waits for it to end: its exit status, or nothing when it cannot be
    // started. The launcher runs in a job of its own, whose count of
    // processes tells whether it created one. Windows refuses that job
    // inside a job with UI limits (AssignProcessToJobObject); then a child
    // is one running with the launcher as its parent, seen while the
    // launcher's id is still held, or, ended already, the record it left.
    std::optional<DWORD> startLauncher(const std::wstring& commandLine, std::wstring& block, HANDLE input,
                                       HANDLE output, HANDLE error, bool& childStarted, bool detached = false) const {
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        if (!detached) {
            startup.dwFlags = STARTF_USESTDHANDLES;
            startup.hStdInput = input;
            startup.hStdOutput = output;
            startup.hStdError = error;
        }
        PROCESS_INFORMATION process{};
        std::wstring line = commandLine;
        const DWORD flags =
            CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED | (detached ? DETACHED_PROCESS : 0) | creationFlags;
        if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, !detached, flags, block.data(),
                            workFolder.c_str(), &startup, &process)) {
            ADD_FAILURE() << "cannot start the launcher: " << GetLastError();
            return std::nullopt;
        }
        const HANDLE job = CreateJobObjectW(nullptr, nullptr);
        const bool counted = job && AssignProcessToJobObject(job, process.hProcess);
        const DWORD jobError = counted ? ERROR_SUCCESS : GetLastError();
        ResumeThread(process.hThread);
        CloseHandle(process.hThread);
        EXPECT_EQ(WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0) << "launcher did not end";
        DWORD status = 0;
        GetExitCodeProcess(process.hProcess, &status);
        if (counted) {
            JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
            EXPECT_TRUE(QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &accounting,
                                                  sizeof accounting, nullptr))
                << GetLastError();
            childStarted = accounting.TotalProcesses > 1;
        } else {
            // First the running processes, then the record: a child that ended
            // before the snapshot had written its record.
            const bool running = runsAChildOf(process.hProcess);
            const std::optional<Record> record = running ? std::nullopt : readRecord(root + L"\\io\\record");
            childStarted = running || (record && record->processId != process.dwProcessId);
            static bool told = false;
            if (!told) {
                told = true;
                std::printf(
                    "The launcher cannot have a job of its own here (error %lu): its children are found by "
                    "their parent's id and by their records.\n",
                    jobError);
            }
        }
        CloseHandle(process.hProcess);
        if (job) {
            CloseHandle(job);
        }
        return status;
    }

    // Starts the launcher with the raw command line and waits for it, and for
    // the child it started, if any.
    Result run(const std::wstring& commandLine, Streams streams = {}, bool holdChild = false) {
        std::vector<std::wstring> extra;
        HANDLE release = nullptr;
        if (holdChild) {
            const std::wstring releaseName = L"zelb-release-" + std::to_wstring(GetCurrentProcessId());
            release = CreateEventW(nullptr, TRUE, FALSE, releaseName.c_str());
            extra.push_back(L"ZELB_RELEASE=" + releaseName);
        }
        std::wstring block = environmentBlock(extra);
        DeleteFileW((root + L"\\io\\record").c_str());

        SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
        // Standard input is a pipe that never ends: a child reading it would wait.
        HANDLE inputRead, inputWrite;
        CreatePipe(&inputRead, &inputWrite, &inheritable, 0);
        SetHandleInformation(inputWrite, HANDLE_FLAG_INHERIT, 0);
        const std::wstring outPath = root + L"\\io\\out", errPath = root + L"\\io\\err";
        const HANDLE outFile = CreateFileW(outPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                           &inheritable, CREATE_ALWAYS, 0, nullptr);
        const HANDLE errFile = CreateFileW(errPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                           &inheritable, CREATE_ALWAYS, 0, nullptr);
        Result result;
        SYSTEMTIME before, after;
        GetLocalTime(&before);
        const std::optional<DWORD> status =
            startLauncher(commandLine, block, handleFor(streams.input, inputRead), handleFor(streams.output, outFile),
                          handleFor(streams.error, errFile), result.childStarted, streams.detached);
        GetLocalTime(&after);
        result.status = status.value_or(0);
        // Whatever the status: a launcher that started the child and then
        // reported a failure must not pass for one that refused.
        if (result.childStarted) {
            result.record = waitForRecord();
            EXPECT_TRUE(result.record) << "the child started but wrote no record";
            expectArgumentsSplitAsWindowsDoes(commandLine, result.record);
        }
        if (result.record) {
            const HANDLE child = OpenProcess(SYNCHRONIZE, FALSE, result.record->processId);
            if (child) {
                result.childRanOnAfterLauncher = WaitForSingleObject(child, 0) == WAIT_TIMEOUT;
                if (release) {
                    SetEvent(release);
                }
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
        expectStampsWithin(result.error, before, after);
        return result;
    }

    // The arguments velmar-app got after the flag are those CommandLineToArgvW
    // gives for the launcher's own command line after the program name.
    static void expectArgumentsSplitAsWindowsDoes(const std::wstring& commandLine,
                                                  const std::optional<Record>& record) {
        if (!record) {
            return;
        }
        int count = 0;
        wchar_t** split = CommandLineToArgvW(commandLine.c_str(), &count);
        ASSERT_TRUE(split);
        const std::vector<std::wstring> expected(split + 1, split + count);
        LocalFree(split);
        ASSERT_GE(record->shellArguments.size(), 2u);
        EXPECT_EQ(record->shellArguments[1], L"--zelb-import");
        EXPECT_EQ(std::vector<std::wstring>(record->shellArguments.begin() + 2, record->shellArguments.end()), expected)
            << "as the child got them, against CommandLineToArgvW of the launcher's command line";
    }

    Result runWith(const std::wstring& arguments, Streams streams = {}) {
        return run(L"\"" + launcher() + L"\"" + (arguments.empty() ? L"" : L" " + arguments), streams);
    }

    std::optional<Record> waitForRecord() const { return e2e::waitForRecord(root + L"\\io\\record"); }

    // Why the program cannot be started here from the path, for a skip: Wine
    // starts none from a path of MAX_PATH units or more, which a long TEMP
    // makes of the test's folders.
    std::optional<std::string> unstartableHere(const std::wstring& path) const {
        if (!underWine() || path.size() < MAX_PATH) {
            return std::nullopt;
        }
        return "Wine starts no program from a path of MAX_PATH units or more, and the test's folder (" + utf8(root) +
               ", " + std::to_string(root.size()) + " units) makes " + utf8(path) + " " +
               std::to_string(path.size()) + " units long (a shorter TEMP runs the case)";
    }

    std::wstring root;
    std::vector<std::wstring> environment;
    std::wstring workFolder;            // the launcher's current folder
    std::wstring program = launcher();  // the program run as the launcher
    DWORD creationFlags = 0;            // more flags for its start
};

// Whether the line starts with a timestamp, "YYYY/MM/DD HH:MM:SS ".
inline bool isStamped(const std::string& line) {
    static const char pattern[] = "dddd/dd/dd dd:dd:dd ";
    if (line.size() < sizeof pattern - 1) {
        return false;
    }
    for (std::size_t i = 0; i + 1 < sizeof pattern; ++i) {
        const bool digit = line[i] >= '0' && line[i] <= '9';
        if (pattern[i] == 'd' ? !digit : line[i] != pattern[i]) {
            return false;
        }
    }
    return true;
}

// Each stamp of the log lines is the local time of the run: not before its
// start nor after its end, read from the clock just before and after.
inline void expectStampsWithin(const std::string& error, const SYSTEMTIME& before, const SYSTEMTIME& after) {
    const auto key = [](int y, int mo, int d, int h, int mi, int s) {
        return ((((static_cast<long long>(y) * 100 + mo) * 100 + d) * 100 + h) * 100 + mi) * 100 + s;
    };
    const long long from = key(before.wYear, before.wMonth, before.wDay, before.wHour, before.wMinute, before.wSecond);
    const long long to = key(after.wYear, after.wMonth, after.wDay, after.wHour, after.wMinute, after.wSecond);
    std::size_t start = 0;
    for (std::size_t end; (end = error.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = error.substr(start, end - start);
        if (!isStamped(line)) {
            continue;
        }
        const auto field = [&](std::size_t at, std::size_t width) { return std::stoi(line.substr(at, width)); };
        const long long stamp = key(field(0, 4), field(5, 2), field(8, 2), field(11, 2), field(14, 2), field(17, 2));
        EXPECT_TRUE(from <= stamp && stamp <= to)
            << "stamp of \"" << line.substr(0, 80) << "\" is not the time of the run";
    }
}

// The messages of the log lines, each checked for its timestamp. (Lines of
// 32767 characters and more occur: std::regex would run out of stack.)
inline std::vector<std::string> messages(const std::string& error) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t end; (end = error.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = error.substr(start, end - start);
        out.push_back(isStamped(line) ? line.substr(20) : line + " (unstamped)");
    }
    EXPECT_EQ(start, error.size()) << "output does not end with a line feed";
    return out;
}

// A path as the log shows it: UTF-8, with an unpaired surrogate as U+FFFD.
inline std::string shown(const std::wstring& path) { return utf8(path); }

// The standard error text with the stamp taken off every line that has one.
// A message holding a line break goes on in a line of its own, unstamped.
inline std::string withoutStamps(const std::string& error) {
    std::string out;
    std::size_t start = 0;
    for (std::size_t end; (end = error.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = error.substr(start, end - start);
        out += (isStamped(line) ? line.substr(20) : line) + "\n";
    }
    return out + error.substr(start);
}

inline std::string miss(const std::wstring& path) { return "velmar-app not found in path " + shown(path); }

inline const char fatal[] = "Cannot find velmar-app installation! You must install velmar-app first";

inline std::wstring quoted(const std::wstring& path) { return L"\"" + path + L"\""; }

}  // namespace e2e
