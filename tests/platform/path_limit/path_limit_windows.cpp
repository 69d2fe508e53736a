// The wrappers that path_limit/redirect_windows.hpp puts in place of the
// file calls of the test programs. This file calls the real functions.
// Test builds only.
#include <windows.h>
// After windows.h, which it needs.
#include <aclapi.h>

#include <cwchar>

namespace {

// Wine applies no path limit; Windows applies it itself.
bool underWine() {
    static const bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
    return wine;
}

// The error with which Windows refuses the path in a program that is not
// long-path aware, or 0. A path that is not \\?\ (or \??\) is made full in a
// buffer of MAX_PATH units with its null: a full form of MAX_PATH units or
// more fails to convert (ERROR_PATH_NOT_FOUND). A \\.\ path is made full
// too. CreateDirectoryW leaves room for an 8.3 name: its limit is MAX_PATH
// minus 12, and between the two it fails with ERROR_FILENAME_EXCED_RANGE.
DWORD refusal(LPCWSTR path, DWORD limit = MAX_PATH) {
    if (path == nullptr || !underWine() || std::wcsncmp(path, L"\\\\?\\", 4) == 0 ||
        std::wcsncmp(path, L"\\??\\", 4) == 0) {
        return 0;
    }
    const DWORD size = GetFullPathNameW(path, 0, nullptr, nullptr);  // with its null
    if (size == 0) {
        return 0;  // the call itself fails as it would
    }
    const DWORD length = size - 1;
    return length >= MAX_PATH ? ERROR_PATH_NOT_FOUND : length >= limit ? ERROR_FILENAME_EXCED_RANGE : 0;
}

// Sets the error and gives true when the path is refused.
bool refused(LPCWSTR path, DWORD limit = MAX_PATH) {
    const DWORD code = refusal(path, limit);
    if (code != 0) {
        SetLastError(code);
    }
    return code != 0;
}

}  // namespace

HANDLE WINAPI limitedCreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                 DWORD disposition, DWORD flags, HANDLE model) {
    return refused(name) ? INVALID_HANDLE_VALUE : CreateFileW(name, access, share, security, disposition, flags, model);
}

BOOL WINAPI limitedCreateDirectoryW(LPCWSTR path, LPSECURITY_ATTRIBUTES security) {
    return !refused(path, MAX_PATH - 12) && CreateDirectoryW(path, security);
}

BOOL WINAPI limitedRemoveDirectoryW(LPCWSTR path) { return !refused(path) && RemoveDirectoryW(path); }

BOOL WINAPI limitedDeleteFileW(LPCWSTR path) { return !refused(path) && DeleteFileW(path); }

DWORD WINAPI limitedGetFileAttributesW(LPCWSTR path) {
    return refused(path) ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(path);
}

BOOL WINAPI limitedGetFileAttributesExW(LPCWSTR path, GET_FILEEX_INFO_LEVELS level, LPVOID information) {
    return !refused(path) && GetFileAttributesExW(path, level, information);
}

BOOL WINAPI limitedSetFileAttributesW(LPCWSTR path, DWORD attributes) {
    return !refused(path) && SetFileAttributesW(path, attributes);
}

HANDLE WINAPI limitedFindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW found) {
    return refused(pattern) ? INVALID_HANDLE_VALUE : FindFirstFileW(pattern, found);
}

BOOL WINAPI limitedMoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags) {
    return !refused(from) && !refused(to) && MoveFileExW(from, to, flags);
}

BOOL WINAPI limitedCopyFileW(LPCWSTR from, LPCWSTR to, BOOL failIfThere) {
    return !refused(from) && !refused(to) && CopyFileW(from, to, failIfThere);
}

// The link's own path; its target is stored as text.
BOOLEAN WINAPI limitedCreateSymbolicLinkW(LPCWSTR link, LPCWSTR target, DWORD flags) {
    return !refused(link) && CreateSymbolicLinkW(link, target, flags);
}

// The current folder is kept with a final separator in MAX_PATH units with
// its null, whatever the form.
BOOL WINAPI limitedSetCurrentDirectoryW(LPCWSTR path) {
    if (underWine() && path != nullptr) {
        const DWORD size = GetFullPathNameW(path, 0, nullptr, nullptr);
        const std::size_t length = std::wcslen(path);
        const bool separated = length > 0 && (path[length - 1] == L'\\' || path[length - 1] == L'/');
        if (size != 0 && size - 1 + (separated ? 0 : 1) >= MAX_PATH) {
            SetLastError(ERROR_FILENAME_EXCED_RANGE);
            return FALSE;
        }
    }
    return SetCurrentDirectoryW(path);
}

DWORD WINAPI limitedSetNamedSecurityInfoW(LPWSTR name, SE_OBJECT_TYPE type, SECURITY_INFORMATION information,
                                          PSID owner, PSID group, PACL dacl, PACL sacl) {
    const DWORD code = type == SE_FILE_OBJECT ? refusal(name) : 0;
    return code != 0 ? code : SetNamedSecurityInfoW(name, type, information, owner, group, dacl, sacl);
}
