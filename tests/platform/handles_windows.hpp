// The handles of the test process, for the checks that a call leaves none
// behind. Windows code only.
#pragma once
#include <windows.h>

#include <map>
#include <optional>
#include <vector>

namespace handles {

// This process's handles, by value, each with its object type index, from
// the system's handle table; nothing when the table cannot be read.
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
    return handles;
}

}  // namespace handles
