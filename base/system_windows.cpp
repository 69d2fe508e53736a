// The system questions answered by kernel32. Windows code only.
#include <windows.h>

#include <charconv>

#include "base/paths.hpp"
#include "base/system.hpp"
#include "base/wtf8.hpp"

namespace {

// Both character types are 16 bits wide on Windows, so only the pointer type changes. The pointer
// lives no longer than the string, which is why callers hold the converted text in a named local
// across the call.
const wchar_t* wide(const std::u16string& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

// The answer when a call failed: its name and error code.
EntryAnswer answerOfFailedCall(const char* call, DWORD code) {
    return {.failedCall = call, .error = code, .sharingViolation = code == ERROR_SHARING_VIOLATION};
}

// Leaves failedCall null, which is how inspectPath tells an entry that was read from a failure.
EntryAnswer entryOf(DWORD attributes) {
    return {.isDirectory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
            .isReparsePoint = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0};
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
        // On success n leaves out the terminator and so is below the buffer size; when the buffer
        // is too small, n counts it. A value of 63 units fits the first 64 and gives 63; one of 64
        // units gives 65, and the second round, with 65, gives 64.
        const DWORD n = GetEnvironmentVariableW(wide(wideName), reinterpret_cast<wchar_t*>(value.data()),
                                                static_cast<DWORD>(value.size()));
        // Zero also comes back for a variable that is set but empty, so both cases read as "".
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

EntryAnswer readAttributes(const std::string& path) {
    const std::u16string widePath = utf16FromWtf8(path);
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(wide(widePath), GetFileExInfoStandard, &data)) {
        return answerOfFailedCall("GetFileAttributesEx", GetLastError());
    }
    return entryOf(data.dwFileAttributes);
}

EntryAnswer searchEntry(const std::string& path) {
    const std::u16string widePath = utf16FromWtf8(path);
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW(wide(widePath), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return answerOfFailedCall("FindFirstFile", GetLastError());
    }
    // The first match already holds the attributes, so the search ends here and its handle is not
    // leaked.
    FindClose(search);
    return entryOf(found.dwFileAttributes);
}

EntryAnswer openEntry(const std::string& path) {
    const std::u16string widePath = utf16FromWtf8(path);
    // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a directory. Links are followed
    // because FILE_FLAG_OPEN_REPARSE_POINT is not given.
    const HANDLE file = CreateFileW(wide(widePath), 0, 0, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return answerOfFailedCall("CreateFile", GetLastError());
    }
    BY_HANDLE_FILE_INFORMATION info;
    const BOOL ok = GetFileInformationByHandle(file, &info);
    // Read before CloseHandle, which may overwrite the thread's last error.
    const DWORD code = ok ? ERROR_SUCCESS : GetLastError();
    CloseHandle(file);
    if (!ok) {
        return answerOfFailedCall("GetFileInformationByHandle", code);
    }
    return entryOf(info.dwFileAttributes);
}

std::optional<unsigned long> fullPathError(const std::string& path) {
    const std::u16string widePath = utf16FromWtf8(path);
    // With no buffer the call returns the size it would need, so zero can only mean failure.
    if (GetFullPathNameW(wide(widePath), 0, nullptr, nullptr) == 0) {
        return GetLastError();
    }
    return std::nullopt;
}

bool isAbsoluteFolder(std::string_view folder) { return isAbsoluteWindowsPath(folder); }

std::string systemMessage(unsigned long code) {
    // Without FORMAT_MESSAGE_IGNORE_INSERTS a message holding %1 would make the call look for
    // arguments, and none are passed.
    constexpr DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ARGUMENT_ARRAY | FORMAT_MESSAGE_IGNORE_INSERTS;
    std::u16string text(300, u'\0');
    auto buffer = reinterpret_cast<wchar_t*>(text.data());
    DWORD n = FormatMessageW(flags, nullptr, code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), buffer, 300, nullptr);
    if (n == 0) {
        // The English text may not be installed; language 0 lets the system choose one that is.
        n = FormatMessageW(flags, nullptr, code, 0, buffer, 300, nullptr);
    }
    if (n == 0) {
        // to_chars, not to_string: the header has it whole in every standard
        // library, and the exe links none.
        char digits[24];
        // An unsigned long is 32 bits on Windows, at most ten digits, so 24 characters always
        // suffice and the result's error code needs no check.
        char* end = std::to_chars(digits, digits + sizeof digits, code).ptr;
        return "winapi error #" + std::string(digits, end);
    }
    text.resize(n);
    trimLineEnd(text);
    return wtf8FromUtf16(text);
}
