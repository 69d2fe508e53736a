// The test kit's runner: runs each test program of the kit in turn, in a job,
// from a temporary folder of the run's own, and reports what they gave.
// Windows code only; what it decides and writes is in results.cpp.
#include <windows.h>

#include <string>
#include <vector>

#include "base/system.hpp"
#include "base/wtf8.hpp"
#include "cmdline/cmdline.hpp"
#include "tests/kit/programs.hpp"  // kitPrograms, made from tests/kit/programs.txt
#include "tests/kit/results.hpp"

namespace {

std::wstring wideOf(std::string_view text) {
    const std::u16string units = utf16FromWtf8(text);
    return std::wstring(units.begin(), units.end());
}

constexpr DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::string textOf(std::wstring_view units) {
    return wtf8FromUtf16(std::u16string_view(reinterpret_cast<const char16_t*>(units.data()), units.size()));
}

// Closes its handle on every path.
class Handle {
public:
    explicit Handle(HANDLE handle = nullptr) : value(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { close(); }
    HANDLE get() const { return value; }
    explicit operator bool() const { return value != nullptr; }
    void close() {
        if (value) {
            CloseHandle(value);
            value = nullptr;
        }
    }

private:
    HANDLE value;
};

// To a console in UTF-16, as its code page may not be UTF-8; to a file or
// pipe as UTF-8 with Windows line ends (the programs' own output has them
// already).
void write(DWORD stream, std::string_view text) {
    const HANDLE handle = GetStdHandle(stream);
    if (!handle || handle == INVALID_HANDLE_VALUE) {
        return;
    }
    DWORD mode = 0;
    if (GetConsoleMode(handle, &mode)) {
        const std::wstring units = wideOf(text);
        for (std::size_t at = 0; at < units.size();) {
            DWORD piece = static_cast<DWORD>(std::min<std::size_t>(units.size() - at, 8192));
            // A surrogate pair stays whole.
            if (piece > 1 && at + piece < units.size() && IS_HIGH_SURROGATE(units[at + piece - 1])) {
                --piece;
            }
            DWORD written = 0;
            if (!WriteConsoleW(handle, units.data() + at, piece, &written, nullptr) || written == 0) {
                return;
            }
            at += written;
        }
        return;
    }
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) {
            bytes += '\r';
        }
        bytes += text[i];
    }
    for (std::size_t at = 0; at < bytes.size();) {
        DWORD written = 0;
        const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - at, 1 << 20));
        if (!WriteFile(handle, bytes.data() + at, piece, &written, nullptr) || written == 0) {
            return;
        }
        at += written;
    }
}

void say(std::string_view text) { write(STD_OUTPUT_HANDLE, text); }

// What the run set up, undone once by whichever thread gets there first: the
// main thread at the end, or the console's control handler on Ctrl+C.
struct SetUp {
    CRITICAL_SECTION lock;
    bool undone = false;
    // The run's temporary folder, as given to the programs.
    std::wstring folder;
    // The folder drive Q: names, while that definition is the run's.
    std::wstring driveQ;
    // The program running now, and its job (none when it could not have one).
    HANDLE process = nullptr;
    HANDLE job = nullptr;
};
SetUp setUp;
// Set by the control handler, which ends the process once it has undone the set-up.
HANDLE interrupted = nullptr;

// With `\\?\` in front: a test may leave paths longer than MAX_PATH.
std::wstring longForm(const std::wstring& path) {
    if (path.rfind(L"\\\\", 0) == 0) {
        return path.rfind(L"\\\\?\\", 0) == 0 ? path : L"\\\\?\\UNC\\" + path.substr(2);
    }
    return L"\\\\?\\" + path;
}

// Opens an entry itself: a link, never what it names.
Handle openEntry(const std::wstring& path, DWORD access) {
    return Handle(CreateFileW(path.c_str(), access, shareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

// The user this process runs as (a TOKEN_USER), or nothing.
std::vector<BYTE> processUser() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return {};
    }
    Handle owned(token);
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> user(size);
    if (size == 0 || !GetTokenInformation(token, TokenUser, user.data(), size, &size)) {
        return {};
    }
    return user;
}

// Gives this user full access to an entry of the run's own folder, in place
// of a DACL that a test left denying it (a test program ended before it
// could undo its own): the owner may always rewrite the DACL. Never through a
// link, and never to any of the run's parents.
bool grantOwnAccess(const std::wstring& path) {
    const std::vector<BYTE> user = processUser();
    if (user.empty()) {
        return false;
    }
    const PSID sid = reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid;
    std::vector<BYTE> acl(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(sid));
    const auto list = reinterpret_cast<ACL*>(acl.data());
    SECURITY_DESCRIPTOR descriptor;
    Handle entry = openEntry(path, WRITE_DAC);
    return entry && InitializeAcl(list, static_cast<DWORD>(acl.size()), ACL_REVISION) &&
           AddAccessAllowedAce(list, ACL_REVISION, FILE_ALL_ACCESS, sid) &&
           InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) &&
           SetSecurityDescriptorDacl(&descriptor, TRUE, list, FALSE) &&
           SetKernelObjectSecurity(entry.get(), DACL_SECURITY_INFORMATION, &descriptor);
}

// Clears READONLY on the entry itself. SetFileAttributesW would change a
// link's target instead.
void clearReadOnly(const std::wstring& path, DWORD attributes) {
    Handle entry = openEntry(path, FILE_WRITE_ATTRIBUTES);
    FILE_BASIC_INFO info{};
    constexpr DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                           FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    info.FileAttributes = attributes & kept ? attributes & kept : FILE_ATTRIBUTE_NORMAL;
    if (entry) {
        SetFileInformationByHandle(entry.get(), FileBasicInfo, &info, sizeof info);
    }
}

// Removes one entry, not what a link names: a file, a link, or an empty folder.
bool removeEntry(const std::wstring& path, DWORD attributes) {
    const bool folder = attributes & FILE_ATTRIBUTE_DIRECTORY;
    return folder ? RemoveDirectoryW(path.c_str()) : DeleteFileW(path.c_str());
}

// Calls the function with the path and attributes of each entry of the
// folder, "." and ".." aside; false, with the error, when the folder cannot
// be listed.
template <typename Function>
bool forEachEntry(const std::wstring& folder, Function function) {
    WIN32_FIND_DATAW entry;
    const HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) {
        return false;
    }
    do {
        const std::wstring name = entry.cFileName;
        if (name != L"." && name != L"..") {
            function(folder + L"\\" + name, entry.dwFileAttributes);
        }
    } while (FindNextFileW(search, &entry));
    FindClose(search);
    return true;
}

// Removes a folder of the run's and what it holds; a link is removed, never
// followed, and nothing is changed through one. Returns 0, or the error code
// of the folder's own removal.
DWORD removeTree(const std::wstring& folder) {
    const auto removeOne = [](const std::wstring& path, DWORD attributes) {
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            removeTree(path);
            return;
        }
        if (attributes & FILE_ATTRIBUTE_READONLY) {
            clearReadOnly(path, attributes);
        }
        if (!removeEntry(path, attributes) && GetLastError() == ERROR_ACCESS_DENIED && grantOwnAccess(path)) {
            clearReadOnly(path, attributes);
            removeEntry(path, attributes);
        }
    };
    if (!forEachEntry(folder, removeOne) && GetLastError() == ERROR_ACCESS_DENIED && grantOwnAccess(folder)) {
        forEachEntry(folder, removeOne);
    }
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
        clearReadOnly(folder, attributes);
    }
    DWORD code = RemoveDirectoryW(folder.c_str()) ? 0 : GetLastError();
    if (code == ERROR_ACCESS_DENIED && grantOwnAccess(folder)) {
        code = RemoveDirectoryW(folder.c_str()) ? 0 : GetLastError();
    }
    return code == ERROR_FILE_NOT_FOUND ? 0 : code;
}

// What is left of a folder: each entry, deepest first, links not followed.
void listTree(const std::wstring& folder, std::vector<std::wstring>& left) {
    forEachEntry(folder, [&](const std::wstring& path, DWORD attributes) {
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            listTree(path, left);
        }
        left.push_back(path);
    });
}

// Ends the running program and everything in its job, and waits for it, so
// that no file of the run's folder stays open.
void stopProgramLocked() {
    if (setUp.job) {
        TerminateJobObject(setUp.job, 1);
    } else if (setUp.process) {
        TerminateProcess(setUp.process, 1);
    }
    if (setUp.process) {
        WaitForSingleObject(setUp.process, 10000);
    }
}

// Removes the run's definition of Q:, only that one should another have come on top.
std::optional<Failure> removeDriveQLocked() {
    if (setUp.driveQ.empty()) {
        return std::nullopt;
    }
    const bool removed = DefineDosDeviceW(DDD_REMOVE_DEFINITION | DDD_EXACT_MATCH_ON_REMOVE | DDD_NO_BROADCAST_SYSTEM,
                                          L"Q:", setUp.driveQ.c_str());
    const DWORD code = GetLastError();
    setUp.driveQ.clear();
    return removed ? std::nullopt : std::optional<Failure>(Failure{systemMessage(code)});
}

// What undoing the set-up left: lines that fail the run, and lines that
// only report.
struct Undone {
    std::vector<std::string> failures;
    std::vector<std::string> reports;
};

// Windows, or a virus scanner, may hold a file a while after its process
// ended: the folder is tried again for up to a minute.
constexpr ULONGLONG folderPatienceMilliseconds = 60000;
constexpr std::size_t leftLinesShown = 50;

// Undoes the set-up, once: the running program, drive Q:, the run's folder.
// A folder that stays is reported, path by path: the verdict is the tests'.
Undone undoSetUp() {
    Undone undone;
    EnterCriticalSection(&setUp.lock);
    if (!setUp.undone) {
        setUp.undone = true;
        stopProgramLocked();
        if (auto kept = removeDriveQLocked()) {
            undone.failures.push_back("drive Q: could not be removed: " + kept->message + "\n");
        }
        if (!setUp.folder.empty()) {
            const std::wstring folder = longForm(setUp.folder);
            const ULONGLONG start = GetTickCount64();
            DWORD code = removeTree(folder);
            for (bool said = false; code && GetTickCount64() - start < folderPatienceMilliseconds;) {
                if (!said && GetTickCount64() - start >= 5000) {
                    said = true;
                    say("the temporary folder is still held (" + systemMessage(code) +
                        "); trying again for up to a minute\n");
                }
                Sleep(250);
                code = removeTree(folder);
            }
            if (code) {
                std::vector<std::wstring> left;
                listTree(folder, left);
                std::string report = "the temporary folder " + textOf(setUp.folder) + " could not be removed (" +
                                     systemMessage(code) + "); left in it, " + std::to_string(left.size()) +
                                     " entries:\n";
                for (std::size_t i = 0; i < left.size() && i < leftLinesShown; ++i) {
                    report += "    " + textOf(left[i].substr(folder.size() - setUp.folder.size())) + "\n";
                }
                if (left.size() > leftLinesShown) {
                    report += "    and " + std::to_string(left.size() - leftLinesShown) + " more\n";
                }
                undone.reports.push_back(report);
            }
        }
    }
    LeaveCriticalSection(&setUp.lock);
    return undone;
}

BOOL WINAPI onConsoleEvent(DWORD event) {
    if (event == CTRL_LOGOFF_EVENT) {
        return FALSE;
    }
    SetEvent(interrupted);
    say("\ninterrupted: ending the test program and undoing the run's set-up\n");
    const Undone undone = undoSetUp();
    for (const std::string& line : undone.failures) {
        say(line);
    }
    for (const std::string& line : undone.reports) {
        say(line);
    }
    ExitProcess(1);
}

// A function of a system DLL that not every Windows (or only Wine) has.
template <typename Function>
Function exported(const wchar_t* module, const char* name) {
    const FARPROC found = GetProcAddress(GetModuleHandleW(module), name);
    return found ? reinterpret_cast<Function>(reinterpret_cast<void (*)()>(found)) : nullptr;
}

RTL_OSVERSIONINFOW windowsVersion() {
    RTL_OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof version;
    // GetVersionExW answers as the manifest allows; RtlGetVersion tells the truth.
    if (const auto get = exported<LONG(WINAPI*)(RTL_OSVERSIONINFOW*)>(L"ntdll.dll", "RtlGetVersion")) {
        get(&version);
    }
    return version;
}

std::wstring registryText(const wchar_t* name) {
    wchar_t value[128];
    DWORD size = sizeof value;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", name, RRF_RT_REG_SZ,
                     nullptr, value, &size) != ERROR_SUCCESS) {
        return L"";
    }
    return value;
}

std::string windowsLine() {
    const RTL_OSVERSIONINFOW version = windowsVersion();
    std::string out = std::to_string(version.dwMajorVersion) + "." + std::to_string(version.dwMinorVersion) + "." +
                      std::to_string(version.dwBuildNumber);
    DWORD revision = 0;
    DWORD size = sizeof revision;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", L"UBR", RRF_RT_REG_DWORD,
                     nullptr, &revision, &size) == ERROR_SUCCESS) {
        out += "." + std::to_string(revision);
    }
    std::wstring release = registryText(L"DisplayVersion");
    if (release.empty()) {
        release = registryText(L"ReleaseId");
    }
    if (!release.empty()) {
        out += " (" + textOf(release) + ")";
    }
    if (version.szCSDVersion[0]) {
        out += " " + textOf(version.szCSDVersion);
    }
    return out;
}

std::string machineName(USHORT machine) {
    switch (machine) {
        case IMAGE_FILE_MACHINE_I386:
            return "x86";
        case IMAGE_FILE_MACHINE_AMD64:
            return "x64";
        case 0xAA64:
            return "ARM64";
        case 0x01C4:
            return "ARM";
        default:
            return "machine type " + std::to_string(machine);
    }
}

std::string processorName(WORD architecture) {
    switch (architecture) {
        case PROCESSOR_ARCHITECTURE_INTEL:
            return "x86";
        case PROCESSOR_ARCHITECTURE_AMD64:
            return "x64";
        case 12:
            return "ARM64";
        case PROCESSOR_ARCHITECTURE_ARM:
            return "ARM";
        default:
            return "processor architecture " + std::to_string(architecture);
    }
}

constexpr const char* ownArchitecture =
#if defined(__aarch64__)
    "ARM64";
#elif defined(__x86_64__)
    "x64";
#else
    "x86";
#endif

std::string machineLine() {
    std::string machine;
    USHORT processMachine = 0;
    USHORT nativeMachine = 0;
    // Windows 10 1511 and later: the only call that tells an ARM64 machine
    // from inside an emulated x86 or x64 process.
    const auto isWow64Process2 = exported<BOOL(WINAPI*)(HANDLE, USHORT*, USHORT*)>(L"kernel32.dll", "IsWow64Process2");
    if (isWow64Process2 && isWow64Process2(GetCurrentProcess(), &processMachine, &nativeMachine)) {
        machine = machineName(nativeMachine);
    } else {
        SYSTEM_INFO system;
        GetNativeSystemInfo(&system);
        machine = processorName(system.wProcessorArchitecture);
    }
    std::string out = machine + "; this process " + ownArchitecture;
    if (machine != ownArchitecture) {
        out += machine == "x64" && ownArchitecture == std::string_view("x86") ? " (WOW64)" : " (emulated)";
    }
    return out;
}

std::string wineLine() {
    const auto version = exported<const char*(CDECL*)()>(L"ntdll.dll", "wine_get_version");
    if (!version) {
        return "not running under Wine";
    }
    std::string out = version();
    if (const auto host = exported<void(CDECL*)(const char**, const char**)>(L"ntdll.dll", "wine_get_host_version")) {
        const char* system = nullptr;
        const char* release = nullptr;
        host(&system, &release);
        if (system && release) {
            out += std::string(" on ") + system + " " + release;
        }
    }
    return out;
}

std::string languageLine() {
    const LANGID language = GetUserDefaultUILanguage();
    wchar_t name[LOCALE_NAME_MAX_LENGTH] = L"?";
    LCIDToLocaleName(MAKELCID(language, SORT_DEFAULT), name, LOCALE_NAME_MAX_LENGTH, 0);
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out = textOf(name) + " (0x";
    for (int shift = 12; shift >= 0; shift -= 4) {
        out += digits[(language >> shift) & 0xF];
    }
    out += ") for the user interface";
    wchar_t formats[LOCALE_NAME_MAX_LENGTH];
    if (GetUserDefaultLocaleName(formats, LOCALE_NAME_MAX_LENGTH)) {
        out += "; formats " + textOf(formats);
    }
    return out;
}

std::string timeZoneLine() {
    TIME_ZONE_INFORMATION zone{};
    const DWORD which = GetTimeZoneInformation(&zone);
    const LONG bias = zone.Bias + (which == TIME_ZONE_ID_DAYLIGHT   ? zone.DaylightBias
                                   : which == TIME_ZONE_ID_STANDARD ? zone.StandardBias
                                                                    : 0);
    const LONG offset = bias < 0 ? -bias : bias;
    const auto twoDigits = [](LONG n) { return std::to_string(100 + n).substr(1); };
    std::string out = textOf(which == TIME_ZONE_ID_DAYLIGHT ? zone.DaylightName : zone.StandardName);
    out += ", now UTC" + std::string(bias > 0 ? "-" : "+") + twoDigits(offset / 60) + ":" + twoDigits(offset % 60);
    out += " (bias " + std::to_string(bias) + " minutes)";
    return out;
}

std::wstring ownFolder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    return path.substr(0, path.find_last_of(L'\\') + 1);
}

std::wstring fullPath(const std::wstring& path) {
    const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size == 0) {
        return path;
    }
    std::wstring full(size, L'\0');
    const DWORD n = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
    full.resize(n < size ? n : 0);
    return full.empty() ? path : full;
}

std::optional<Failure> makeRunFolder() {
    wchar_t temporary[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, temporary);
    if (length == 0 || length > MAX_PATH) {
        return Failure{"no temporary folder (GetTempPathW: " + systemMessage(GetLastError()) + ")"};
    }
    const std::wstring base = fullPath(temporary) + L"zelb-kit-" + std::to_wstring(GetCurrentProcessId()) + L"-";
    for (int n = 0; n < 1000; ++n) {
        const std::wstring folder = base + std::to_wstring(n);
        if (CreateDirectoryW(folder.c_str(), nullptr)) {
            EnterCriticalSection(&setUp.lock);
            setUp.folder = folder;
            LeaveCriticalSection(&setUp.lock);
            return std::nullopt;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS) {
            return Failure{"the temporary folder " + textOf(folder) +
                           " cannot be made: " + systemMessage(GetLastError())};
        }
    }
    return Failure{"no new temporary folder could be made under " + textOf(temporary)};
}

// Drive Q: as a folder of the run's own for e2e_tests, as subst makes one,
// when no Q: is defined. The line says what became of it.
std::string mapDriveQ(const std::wstring& target) {
    const std::string skip = "not mapped for e2e_tests (no ZELB_DRIVE_Q): ";
    const std::vector<BYTE> user = processUser();
    if (!user.empty() &&
        IsWellKnownSid(reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid, WinLocalSystemSid)) {
        return skip +
               "the runner runs as LocalSystem (S-1-5-18), where a drive letter it defines is global, seen by "
               "every session of this machine";
    }
    std::wstring existing(32768, L'\0');
    if (QueryDosDeviceW(L"Q:", existing.data(), static_cast<DWORD>(existing.size()))) {
        return skip + "Q: is in use already (" + textOf(existing.c_str()) + ")";
    }
    if (GetLastError() != ERROR_FILE_NOT_FOUND) {
        return skip + "whether Q: is in use cannot be told (QueryDosDeviceW: " + systemMessage(GetLastError()) + ")";
    }
    if (!CreateDirectoryW(target.c_str(), nullptr)) {
        return skip + "its folder cannot be made (" + systemMessage(GetLastError()) + ")";
    }
    EnterCriticalSection(&setUp.lock);
    // No WM_SETTINGCHANGE to every window of the session for a drive that is the run's alone.
    const bool defined = !setUp.undone && DefineDosDeviceW(DDD_NO_BROADCAST_SYSTEM, L"Q:", target.c_str());
    const DWORD code = GetLastError();
    if (defined) {
        setUp.driveQ = target;
    }
    LeaveCriticalSection(&setUp.lock);
    if (!defined) {
        return skip + "DefineDosDeviceW failed (" + systemMessage(code) + ")";
    }
    // The definition counts only when the drive shows the folder.
    const std::wstring mark = L"zelb-kit-mark";
    Handle file(CreateFileW((target + L"\\" + mark).c_str(), GENERIC_WRITE, shareAll, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    std::string why;
    if (!file) {
        why = "a file cannot be made in its folder (" + systemMessage(GetLastError()) + ")";
    } else if (GetFileAttributesW((L"Q:\\" + mark).c_str()) == INVALID_FILE_ATTRIBUTES) {
        why = "DefineDosDeviceW succeeded, but Q: does not show the folder";
    } else {
        return textOf(target) + ", for e2e_tests";
    }
    EnterCriticalSection(&setUp.lock);
    const std::optional<Failure> kept = removeDriveQLocked();
    LeaveCriticalSection(&setUp.lock);
    return skip + why + (kept ? "; the definition could not be removed again: " + kept->message : "");
}

// A variable that a program gets, or (with no value) does not get, whatever
// the runner's environment holds.
struct Variable {
    std::wstring_view name;
    std::wstring value;
};

// The runner's environment for a program, with the variables given.
std::wstring environmentFor(const std::vector<Variable>& variables) {
    const auto given = [&](std::wstring_view entry) {
        for (const Variable& variable : variables) {
            const std::size_t size = variable.name.size();
            if (entry.size() > size && entry[size] == L'=' &&
                CompareStringOrdinal(entry.data(), static_cast<int>(size), variable.name.data(), static_cast<int>(size),
                                     TRUE) == CSTR_EQUAL) {
                return true;
            }
        }
        return false;
    };
    std::wstring out;
    if (const LPWCH block = GetEnvironmentStringsW()) {
        for (const wchar_t* entry = block; *entry; entry += wcslen(entry) + 1) {
            if (!given(entry)) {
                out += entry;
                out += L'\0';
            }
        }
        FreeEnvironmentStringsW(block);
    }
    for (const Variable& variable : variables) {
        if (!variable.value.empty()) {
            out += std::wstring(variable.name) + L"=" + variable.value;
            out += L'\0';
        }
    }
    out += L'\0';
    return out;
}

std::optional<std::string> readFile(const std::wstring& path) {
    Handle file(
        CreateFileW(path.c_str(), GENERIC_READ, shareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        return std::nullopt;
    }
    std::string bytes;
    char buffer[65536];
    DWORD got = 0;
    while (ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) {
        bytes.append(buffer, got);
    }
    return bytes;
}

std::optional<Failure> writeFile(const std::wstring& path, std::string_view bytes) {
    Handle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        return Failure{systemMessage(GetLastError())};
    }
    DWORD written = 0;
    if (!WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
        written != bytes.size()) {
        return Failure{systemMessage(GetLastError())};
    }
    return std::nullopt;
}

// Windows before 8 cannot nest jobs, and e2e_tests puts each launcher in a
// job of its own: there the programs' children leave the runner's job.
bool jobsNest() {
    const RTL_OSVERSIONINFOW version = windowsVersion();
    return version.dwMajorVersion > 6 || (version.dwMajorVersion == 6 && version.dwMinorVersion >= 2);
}

// A job that ends every process in it when its last handle closes: when the
// program has ended, when the runner ends, however it ends.
HANDLE makeJob() {
    const HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (!job) {
        return nullptr;
    }
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags =
        JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | (jobsNest() ? 0 : JOB_OBJECT_LIMIT_SILENT_BREAKAWAY_OK);
    if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
        CloseHandle(job);
        return nullptr;
    }
    return job;
}

struct Kit {
    std::wstring testsFolder;  // with its trailing backslash
    std::wstring runFolder;
    bool withoutJob = false;  // a program ran without a job
    bool saidWithoutJob = false;
    unsigned limitSeconds = 600;
    bool saidBlocked = false;  // application control refused a program
};

ProgramRun runProgram(Kit& kit, std::string_view name, const std::wstring& environment) {
    ProgramRun run;
    run.name = name;
    const std::wstring wideName = wideOf(name);
    const std::wstring program = kit.testsFolder + wideName + L".exe";
    const std::string shown = "tests\\" + std::string(name) + ".exe";
    const DWORD attributes = GetFileAttributesW(program.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        const DWORD code = GetLastError();
        run.notStarted = Failure{attributes != INVALID_FILE_ATTRIBUTES || code == ERROR_FILE_NOT_FOUND ||
                                         code == ERROR_PATH_NOT_FOUND
                                     ? "is missing: the kit is incomplete (no " + shown + ")"
                                     : "cannot be read (" + shown + ": " + systemMessage(code) + ")"};
        return run;
    }
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    const std::wstring outputFile = kit.runFolder + L"\\" + wideName + L".txt";
    Handle output(CreateFileW(outputFile.c_str(), GENERIC_WRITE, shareAll, &inheritable, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!output) {
        run.notStarted =
            Failure{"could not be started: its output file cannot be made (" + systemMessage(GetLastError()) + ")"};
        return run;
    }
    Handle input(CreateFileW(L"NUL", GENERIC_READ, shareAll, &inheritable, OPEN_EXISTING, 0, nullptr));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input.get();
    startup.hStdOutput = output.get();
    startup.hStdError = output.get();
    // Relative to the program's current folder, the run's: the XML file's name
    // reaches GoogleTest in the ANSI code page, which may not hold the folder's.
    std::wstring line = wideOf(quoteArgument(textOf(program))) + L" --gtest_output=xml:" + wideName + L".xml";
    std::wstring block = environment;
    PROCESS_INFORMATION started{};
    const ULONGLONG start = GetTickCount64();
    EnterCriticalSection(&setUp.lock);
    const bool stopping = setUp.undone;
    const bool created = !stopping && CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                                                     CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT, block.data(),
                                                     kit.runFolder.c_str(), &startup, &started);
    const DWORD code = GetLastError();
    HANDLE job = nullptr;
    if (created) {
        job = makeJob();
        if (job && !AssignProcessToJobObject(job, started.hProcess)) {
            CloseHandle(job);
            job = nullptr;
        }
        setUp.process = started.hProcess;
        setUp.job = job;
        ResumeThread(started.hThread);
        CloseHandle(started.hThread);
    }
    LeaveCriticalSection(&setUp.lock);
    // The program has its own; none of the run's folder stays open here.
    output.close();
    input.close();
    if (stopping) {
        Sleep(INFINITE);  // the control handler ends the process
    }
    if (!created) {
        if (const std::optional<std::string> error = applicationControlError(code)) {
            run.notStarted = Failure{blockedByApplicationControl(*error, systemMessage(code), !kit.saidBlocked)};
            kit.saidBlocked = true;
        } else {
            run.notStarted = Failure{"could not be started: " + systemMessage(code)};
        }
        return run;
    }
    kit.withoutJob = kit.withoutJob || !job;
    if (WaitForSingleObject(started.hProcess, kit.limitSeconds * 1000) == WAIT_TIMEOUT) {
        EnterCriticalSection(&setUp.lock);
        if (!setUp.undone) {
            stopProgramLocked();
            run.endedAtLimit = kit.limitSeconds;
        }
        LeaveCriticalSection(&setUp.lock);
        WaitForSingleObject(started.hProcess, INFINITE);
    }
    run.milliseconds = GetTickCount64() - start;
    DWORD status = 0;
    GetExitCodeProcess(started.hProcess, &status);
    run.status = status;
    // A program ended by Ctrl+C: the control handler is about to end the run.
    constexpr DWORD controlCExit = 0xC000013A;
    WaitForSingleObject(interrupted, status == controlCExit ? 5000 : 0);
    if (WaitForSingleObject(interrupted, 0) == WAIT_OBJECT_0) {
        Sleep(INFINITE);
    }
    EnterCriticalSection(&setUp.lock);
    setUp.process = nullptr;
    setUp.job = nullptr;
    LeaveCriticalSection(&setUp.lock);
    if (job) {
        // Closing the job ends whatever the program left running.
        CloseHandle(job);
    }
    CloseHandle(started.hProcess);
    run.xml = readFile(kit.runFolder + L"\\" + wideName + L".xml");
    run.output = readFile(outputFile).value_or("");
    return run;
}

// The lines that say which system the kit runs on.
void saySystem() {
    say("Windows:      " + windowsLine() + "\n");
    say("Wine:         " + wineLine() + "\n");
    say("machine:      " + machineLine() + "\n");
    say("language:     " + languageLine() + "\n");
    say("time zone:    " + timeZoneLine() + "\n");
}

// Whether the run's drive Q: and folder are gone, as Windows answers now.
std::string cleanUpLine(const std::wstring& driveQ, const std::wstring& folder) {
    std::string out;
    if (driveQ.empty()) {
        out = "drive Q: was not the run's, and is left as it was";
    } else {
        std::wstring now(32768, L'\0');
        if (QueryDosDeviceW(L"Q:", now.data(), static_cast<DWORD>(now.size()))) {
            out = "drive Q: is still defined (" + textOf(now.c_str()) + ")";
        } else if (GetLastError() == ERROR_FILE_NOT_FOUND) {
            out = "drive Q: is gone (QueryDosDeviceW finds no Q:)";
        } else {
            out = "whether drive Q: is gone cannot be told (QueryDosDeviceW: " + systemMessage(GetLastError()) + ")";
        }
    }
    if (folder.empty()) {
        return out;
    }
    const DWORD attributes = GetFileAttributesW(longForm(folder).c_str());
    const DWORD code = GetLastError();
    return out +
           (attributes == INVALID_FILE_ATTRIBUTES && (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)
                ? "; the run's folders are removed"
                : "; the run's folder is still there (see above)");
}

int runKit(const RunnerOptions& options, const std::vector<AllowedSkip>& allowedSkips) {
    Kit kit;
    kit.limitSeconds = options.programLimitSeconds;
    kit.testsFolder = ownFolder();
    const std::wstring kitRoot = fullPath(kit.testsFolder + L"..");
    say("zelb-import test kit: " + textOf(kitRoot) + "\n");
    saySystem();

    std::optional<Failure> noFolder = makeRunFolder();
    std::wstring driveQ;
    if (noFolder) {
        say("folder:       none: " + noFolder->message + "\n");
    } else {
        EnterCriticalSection(&setUp.lock);
        kit.runFolder = setUp.folder;
        LeaveCriticalSection(&setUp.lock);
        say("folder:       " + textOf(kit.runFolder) + " (removed at the end)\n");
        const std::string drive = mapDriveQ(kit.runFolder + L"\\drive-q");
        EnterCriticalSection(&setUp.lock);
        driveQ = setUp.driveQ;
        LeaveCriticalSection(&setUp.lock);
        say("drive Q:      " + drive + "\n");
    }
    say("limit:        " + std::to_string(kit.limitSeconds) + " s for each program (--program-limit)\n");
    if (options.allowSkipsFile) {
        say("skips:        only the " + std::to_string(allowedSkips.size()) + " cases that " + *options.allowSkipsFile +
            " lists may skip (--allow-skips)\n");
    }
    say("\n");

    std::vector<ProgramOutcome> outcomes;
    for (const std::string_view name : kitPrograms) {
        say(programColumn(name));
        ProgramRun run;
        if (noFolder) {
            run.name = name;
            run.notStarted = Failure{"was not run: " + noFolder->message};
        } else {
            // ZELB_DRIVE_Q only when Q: is the run's, never the caller's; the
            // temporary folders of the tests within the run's, which goes at
            // the end, whatever a test left behind.
            run = runProgram(kit, name,
                             environmentFor({{L"ZELB_DRIVE_Q", name == "e2e_tests" ? driveQ : L""},
                                             {L"TMP", kit.runFolder},
                                             {L"TEMP", kit.runFolder}}));
        }
        ProgramOutcome outcome = judgeProgram(std::move(run));
        if (options.allowSkipsFile) {
            applyAllowedSkips(outcome, allowedSkips);
        }
        say(programSummary(outcome));
        if (outcome.failed() && !outcome.output.empty()) {
            say("---- output of " + outcome.name + " ----\n" + outcome.output);
            say((outcome.output.back() == '\n' ? "" : "\n") + std::string("---- end of the output of ") + outcome.name +
                " ----\n");
        }
        if (kit.withoutJob && !kit.saidWithoutJob) {
            kit.saidWithoutJob = true;
            say("    (the programs run without a job of their own, which Windows refused: Ctrl+C may leave what "
                "they started running)\n");
        }
        outcomes.push_back(std::move(outcome));
    }
    say("\n");

    const Undone undone = undoSetUp();
    for (const std::string& line : undone.failures) {
        say(line);
    }
    for (const std::string& line : undone.reports) {
        say(line);
    }
    say("clean-up:     " + cleanUpLine(driveQ, kit.runFolder) + "\n");
    const bool setUpFailed = !undone.failures.empty();
    const std::wstring junit = fullPath(wideOf(options.junitFile));
    bool junitFailed = false;
    if (auto failure = writeFile(junit, junitXml(outcomes))) {
        say("the JUnit file " + textOf(junit) + " cannot be written: " + failure->message + "\n");
        junitFailed = true;
    } else {
        say("JUnit results: " + textOf(junit) + "\n");
    }
    say(closingLine(outcomes));
    const bool anyFailed = totalCounts(outcomes).failed > 0;
    return anyFailed || setUpFailed || junitFailed ? 1 : 0;
}

}  // namespace

int main() {
    InitializeCriticalSection(&setUp.lock);
    interrupted = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    RunnerOptions options;
    if (auto failure = parseRunnerArguments(splitCommandLine(textOf(GetCommandLineW())), options)) {
        write(STD_ERROR_HANDLE, "run_tests: " + failure->message + "\n" + std::string(runnerUsage));
        return 2;
    }
    if (options.help) {
        say(runnerUsage);
        return 0;
    }
    if (options.systemOnly) {
        saySystem();
        return 0;
    }
    std::vector<AllowedSkip> allowedSkips;
    if (options.allowSkipsFile) {
        const std::optional<std::string> text = readFile(fullPath(wideOf(*options.allowSkipsFile)));
        std::optional<Failure> failure =
            text ? parseAllowedSkips(*text, allowedSkips) : Failure{"cannot be read: " + systemMessage(GetLastError())};
        if (failure) {
            write(STD_ERROR_HANDLE, "run_tests: --allow-skips " + *options.allowSkipsFile + ": " + failure->message +
                                        "\n" + std::string(runnerUsage));
            return 2;
        }
    }
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
    return runKit(options, allowedSkips);
}
