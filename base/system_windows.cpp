// The system questions answered by kernel32. Windows code only.
#include <windows.h>

#include "base/paths.hpp"
#include "base/system.hpp"
#include "base/wtf8.hpp"

namespace {

const wchar_t* wide(const std::u16string& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

Failure callFailure(const char* call, const std::string& path, DWORD code) {
    return Failure{std::string(call) + " " + path + ": " + systemMessage(code)};
}

// Removes the line end that system messages carry; nothing else.
void trimLineEnd(std::u16string& text) {
    while (!text.empty() && (text.back() == u'\r' || text.back() == u'\n')) {
        text.pop_back();
    }
}

}  // namespace

std::string readEnvironmentVariable(const char* name) {
    const std::u16string wideName = utf16FromWtf8(name);
    std::u16string value(64, u'\0');
    for (;;) {
        const DWORD n = GetEnvironmentVariableW(wide(wideName), reinterpret_cast<wchar_t*>(value.data()),
                                                static_cast<DWORD>(value.size()));
        if (n == 0) {
            return "";
        }
        if (n < value.size()) {
            value.resize(n);
            return wtf8FromUtf16(value);
        }
        // Too small: n is the size needed, terminator included. The value may
        // grow between calls, so ask again.
        value.resize(n);
    }
}

std::optional<Failure> inspectPath(const std::string& path, bool& isDirectory) {
    const std::string probe = toExtendedLengthPath(path);
    const std::u16string widePath = utf16FromWtf8(probe);
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (GetFileAttributesExW(wide(widePath), GetFileExInfoStandard, &data)) {
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            if (!isAbsoluteWindowsPath(probe) && GetFullPathNameW(wide(widePath), 0, nullptr, nullptr) == 0) {
                return callFailure("GetFullPathName", path, GetLastError());
            }
            isDirectory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
            return std::nullopt;
        }
    } else if (GetLastError() == ERROR_SHARING_VIOLATION) {
        // A file opened without sharing (a page file, a running installer's
        // lock) still shows in its directory's listing.
        WIN32_FIND_DATAW found;
        const HANDLE search = FindFirstFileW(wide(widePath), &found);
        if (search == INVALID_HANDLE_VALUE) {
            return callFailure("FindFirstFile", path, GetLastError());
        }
        FindClose(search);
        isDirectory = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        return std::nullopt;
    }
    // A reparse point, or an entry the attribute query could not read: open
    // it, following links, without asking for any access to its contents.
    const HANDLE file = CreateFileW(wide(widePath), 0, 0, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return callFailure("CreateFile", path, GetLastError());
    }
    BY_HANDLE_FILE_INFORMATION info;
    const BOOL ok = GetFileInformationByHandle(file, &info);
    const DWORD code = GetLastError();
    CloseHandle(file);
    if (!ok) {
        return callFailure("GetFileInformationByHandle", path, code);
    }
    isDirectory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    return std::nullopt;
}

bool isAbsoluteFolder(std::string_view folder) { return isAbsoluteWindowsPath(folder); }

std::string systemMessage(unsigned long code) {
    constexpr DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ARGUMENT_ARRAY | FORMAT_MESSAGE_IGNORE_INSERTS;
    std::u16string text(300, u'\0');
    auto buffer = reinterpret_cast<wchar_t*>(text.data());
    DWORD n = FormatMessageW(flags, nullptr, code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), buffer, 300, nullptr);
    if (n == 0) {
        n = FormatMessageW(flags, nullptr, code, 0, buffer, 300, nullptr);
    }
    if (n == 0) {
        return "winapi error #" + std::to_string(code);
    }
    text.resize(n);
    trimLineEnd(text);
    return wtf8FromUtf16(text);
}
