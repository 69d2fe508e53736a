// The handles of the test process, for the checks that a call leaves none
// behind. Windows code only.
#pragma once
#include <windows.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/platform/launcher_fixture.hpp"

namespace handles {

// Why the handles are not checked where ownHandles gives nothing.
inline const char hiddenTable[] =
    "the system hides its handle table from this account (NtQuerySystemInformation refused it, or left out a handle "
    "this process had just opened): the handles left open are not checked";

// This process's handles, by value, each with its object type index.
using Handles = std::map<ULONG_PTR, USHORT>;

// The type indexes of the objects that the code under test makes: files
// and devices, pipes, processes, threads and jobs.
struct Kinds {
    USHORT file = 0, pipe = 0, process = 0, thread = 0, job = 0;
};

// This process's whole handle table, from the system's, with the type
// indexes of the kinds above, read from handles opened for the purpose;
// nothing when the table cannot be read or does not show them. Windows 11
// 24H2 and Windows Server 2025 are reported to refuse the table, or to cut it
// down, for a caller without SeDebugPrivilege: a table counts only when it
// lists every handle opened here for the purpose.
inline std::optional<std::pair<Handles, Kinds>> handleTable() {
    using Query = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);
    const FARPROC found = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation");
    if (!found) {
        return std::nullopt;
    }
    const auto query = reinterpret_cast<Query>(reinterpret_cast<void (*)()>(found));
    struct Entry {
        PVOID object;
        ULONG_PTR processId;
        ULONG_PTR handle;
        ULONG access;
        USHORT creatorBackTrace;
        USHORT type;
        ULONG attributes;
        ULONG reserved;
    };
    struct Table {
        ULONG_PTR count;
        ULONG_PTR reserved;
        Entry entries[1];
    };
    constexpr ULONG extendedHandleInformation = 64;
    constexpr LONG infoLengthMismatch = static_cast<LONG>(0xC0000004);
    std::vector<Entry> buffer(4096);
    HANDLE pipeRead = nullptr, pipeWrite = nullptr;
    CreatePipe(&pipeRead, &pipeWrite, nullptr, 0);
    const HANDLE witnesses[] = {
        CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr),
        pipeRead,
        OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, GetCurrentProcessId()),
        OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, GetCurrentThreadId()),
        CreateJobObjectW(nullptr, nullptr),
    };
    LONG status;
    for (;;) {
        ULONG needed = 0;
        status =
            query(extendedHandleInformation, buffer.data(), static_cast<ULONG>(buffer.size() * sizeof(Entry)), &needed);
        if (status != infoLengthMismatch) {
            break;
        }
        buffer.resize(buffer.size() * 2);
    }
    for (const HANDLE witness : witnesses) {
        if (witness && witness != INVALID_HANDLE_VALUE) {
            CloseHandle(witness);
        }
    }
    if (pipeWrite) {
        CloseHandle(pipeWrite);
    }
    if (status != 0) {
        return std::nullopt;
    }
    const auto* table = reinterpret_cast<const Table*>(buffer.data());
    Handles handles;
    for (ULONG_PTR i = 0; i < table->count; ++i) {
        if (table->entries[i].processId == GetCurrentProcessId()) {
            handles[table->entries[i].handle] = table->entries[i].type;
        }
    }
    USHORT types[std::size(witnesses)];
    for (std::size_t i = 0; i < std::size(witnesses); ++i) {
        const auto at = handles.find(reinterpret_cast<ULONG_PTR>(witnesses[i]));
        if (at == handles.end()) {
            return std::nullopt;
        }
        types[i] = at->second;
        handles.erase(at);
    }
    handles.erase(reinterpret_cast<ULONG_PTR>(pipeWrite));
    return std::pair{handles, Kinds{types[0], types[1], types[2], types[3], types[4]}};
}

// The final path of the temporary folder, where the tests make every file
// they open; empty when it cannot be read.
inline std::wstring temporaryFolder() {
    const std::wstring temp = e2e::temporaryFolder();
    if (temp.empty()) {
        return {};
    }
    const HANDLE folder = CreateFileW(e2e::literalPath(temp).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (folder == INVALID_HANDLE_VALUE) {
        return {};
    }
    wchar_t path[4096];
    const DWORD n = GetFinalPathNameByHandleW(folder, path, 4096, FILE_NAME_NORMALIZED);
    CloseHandle(folder);
    return n > 0 && n < 4096 ? std::wstring(path, n) : std::wstring();
}

// Whether the handle is a file on disk outside the temporary folder: one
// that no test made. (GetFileType does not wait on a pipe's pending read.)
inline bool isForeignFile(HANDLE handle, const std::wstring& temporary) {
    if (GetFileType(handle) != FILE_TYPE_DISK || temporary.empty()) {
        return false;
    }
    wchar_t path[4096];
    const DWORD n = GetFinalPathNameByHandleW(handle, path, 4096, FILE_NAME_NORMALIZED);
    if (n == 0 || n >= 4096) {
        return false;  // counted, where it cannot be placed
    }
    const int length = static_cast<int>(temporary.size());
    return n <= temporary.size() || path[temporary.size()] != L'\\' ||
           CompareStringOrdinal(path, length, temporary.c_str(), length, TRUE) != CSTR_EQUAL;
}

// The handles that the code under test could leave open or close: of its
// kinds (Kinds), but not a handle to this process or to one of its own
// threads, nor a file on disk outside the temporary folder. DLLs that the
// system or a security product loads into every process (an EDR's, the x64
// emulator's on ARM64) open and close handles of their own at any time:
// mostly of other kinds (keys, events, sections, ports), and those are not
// counted.
inline std::optional<Handles> ownHandles() {
    std::optional<std::pair<Handles, Kinds>> table = handleTable();
    if (!table) {
        return std::nullopt;
    }
    const Kinds& kinds = table->second;
    const std::wstring temporary = temporaryFolder();
    std::erase_if(table->first, [&](const std::pair<const ULONG_PTR, USHORT>& entry) {
        const auto handle = reinterpret_cast<HANDLE>(entry.first);
        if (entry.second == kinds.process) {
            return GetProcessId(handle) == GetCurrentProcessId();
        }
        if (entry.second == kinds.thread) {
            return GetProcessIdOfThread(handle) == GetCurrentProcessId();
        }
        if (entry.second == kinds.file || entry.second == kinds.pipe) {
            return isForeignFile(handle, temporary);
        }
        return entry.second != kinds.job;
    });
    return table->first;
}

// What the code under test changed: the handles it left open and those it
// closed, with their type indexes; empty when none.
inline std::string changes(const Handles& before, const Handles& after) {
    std::string out;
    for (const auto& [handle, type] : after) {
        if (!before.contains(handle)) {
            out += "left open: " + std::to_string(handle) + " (type " + std::to_string(type) + ")\n";
        }
    }
    for (const auto& [handle, type] : before) {
        if (!after.contains(handle)) {
            out += "closed: " + std::to_string(handle) + " (type " + std::to_string(type) + ")\n";
        }
    }
    return out;
}

}  // namespace handles
