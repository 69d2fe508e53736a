// The launcher's own process on Windows. Windows code only.
#include <windows.h>

#include "base/own_process.hpp"

void setProcessErrorMode() {
    // SetErrorMode only returns the old mode by setting a new one.
    const UINT old = SetErrorMode(SEM_NOGPFAULTERRORBOX);
    SetErrorMode(old | SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
}

void exitProcess(int status) { ExitProcess(static_cast<UINT>(status)); }
