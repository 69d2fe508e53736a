// The launcher's own process on Windows. Windows code only.
#include <windows.h>

#include "base/own_process.hpp"

void setProcessErrorMode() {
    // SetErrorMode returns the mode it replaces: the first call, which sets
    // one box, hands back the process's mode (GetErrorMode would read it too,
    // as one more import); the second keeps that mode and adds the three boxes.
    const UINT old = SetErrorMode(SEM_NOGPFAULTERRORBOX);
    SetErrorMode(old | SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
}

void exitProcess(int status) { ExitProcess(static_cast<UINT>(status)); }

// The process heap, which every process has from its start: the exe carries
// no C runtime with an allocator of its own.
void* allocateMemory(std::size_t size) { return HeapAlloc(GetProcessHeap(), 0, size); }

void releaseMemory(void* block) {
    if (block != nullptr) {
        HeapFree(GetProcessHeap(), 0, block);
    }
}
