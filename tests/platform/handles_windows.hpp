// The handles of the test process, for the checks that a call leaves none
// behind. Windows code only.
#pragma once
#include <windows.h>

#include <map>
#include <optional>
#include <vector>

namespace handles {

// Why the handles are not checked where ownHandles gives nothing.
inline const char hiddenTable[] =
    "the system hides its handle table from this account (NtQuerySystemInformation refused it, or left out a handle "
    "this process had just opened): the handles left open are not checked";

// This process's handles, by value, each with its object type index, from
// the system's handle table; nothing when the table cannot be read or does
// not show them. Windows 11 24H2 and Windows Server 2025 are reported to
// refuse the table, or to cut it down, for a caller without SeDebugPrivilege:
// a table counts only when it lists a handle opened here for the purpose.
inline std::optional<std::map<ULONG_PTR, USHORT>> ownHandles() {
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
    const HANDLE witness = CreateEventW(nullptr, TRUE, FALSE, nullptr);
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
    CloseHandle(witness);
    if (status != 0) {
        return std::nullopt;
    }
    const auto* table = reinterpret_cast<const Table*>(buffer.data());
    std::map<ULONG_PTR, USHORT> handles;
    for (ULONG_PTR i = 0; i < table->count; ++i) {
        if (table->entries[i].processId == GetCurrentProcessId()) {
            handles[table->entries[i].handle] = table->entries[i].type;
        }
    }
    if (!witness || handles.erase(reinterpret_cast<ULONG_PTR>(witness)) == 0) {
        return std::nullopt;
    }
    return handles;
}

}  // namespace handles
