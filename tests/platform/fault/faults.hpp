#pragma once
// Failures of the Windows calls, on demand, for the tests of the Windows
// layer's failure branches and clean-ups. The tests link a second compile of
// the layer's own *_windows.cpp sources in which each call below goes
// through a wrapper (fault/redirect_windows.hpp); the shipped exe is built
// from the same sources without it. A wrapper counts its calls and, for the
// call a test planned, fails it with a chosen error code or gives a chosen
// short result instead of the system's answer; every other call is the
// system's own.

#include <string>
#include <vector>

namespace fault {

enum class Call {
    CloseHandle,
    CreateFileW,
    CreateProcessW,
    DuplicateHandle,
    ExitProcess,
    FindClose,
    FindFirstFileW,
    FormatMessageW,
    GetCommandLineW,
    GetConsoleMode,
    GetEnvironmentStringsW,
    GetEnvironmentVariableW,
    GetFileAttributesExW,
    GetFileInformationByHandle,
    GetFullPathNameW,
    GetModuleFileNameW,
    HeapAlloc,  // the launcher's own allocations
    LCMapStringEx,
    WriteConsoleW,
    WriteFile,
    count
};

// The nth call from now (1 for the next) fails with this error code: it
// returns the call's failure value and sets the thread's last error (for
// HeapAlloc: returns nothing, the error code unused, as the heap does).
void fail(Call call, int nth, unsigned long error);

// The nth call from now gives this short result instead of the system's:
// - GetCommandLineW: a line of this many units of its own (0: empty);
// - GetModuleFileNameW: the path cut to this many units (at most the
//   buffer's size, as when it does not fit), which are returned;
// - GetEnvironmentVariableW: returns this count (a size larger than the
//   buffer is the size the value needs now) and leaves the buffer alone;
// - WriteConsoleW, WriteFile: only this many units or bytes are written,
//   and reported written.
void shorten(Call call, int nth, unsigned long result);

// From now on GetConsoleMode takes every handle for a console, and
// WriteConsoleW writes into consolePieces() instead, one entry per call,
// as many units as planned or all it is given.
void fakeConsole();
const std::vector<std::u16string>& consolePieces();

// From now on ExitProcess throws this instead of ending the process, so that
// a test sees the status the code ends with.
struct ProcessExit {
    unsigned status;
};
void catchExits();

// The nth call of FormatMessageW from now writes this text in place of the
// system's message, as the system writes one: whole, with a terminator,
// when the caller's size holds both, and its length is returned; otherwise
// the first size - 1 units and a terminator, and the call fails with
// ERROR_INSUFFICIENT_BUFFER (what Wine does with a message too long for the
// buffer). One text for all such plans.
void giveMessage(int nth, const std::u16string& text);

// The nth call of GetEnvironmentStringsW from now gives this block (each
// entry ended by a NUL, then one more NUL) in place of the process's own, so
// that the code can be handed entries the system would not keep, such as
// names that differ only in case. Like the system's block it is taken from
// the process heap, where FreeEnvironmentStringsW returns it.
void giveEnvironment(int nth, const std::u16string& block);

// What the code asked FormatMessageW for, one entry per call.
struct MessageRequest {
    unsigned long flags;
    unsigned long language;
    unsigned long size;  // the buffer's size in UTF-16 units
};
const std::vector<MessageRequest>& messageRequests();

// What the code handed CreateProcessW, one entry per call, planned to fail
// or not.
struct ProcessCreation {
    std::u16string application;  // lpApplicationName
    std::u16string commandLine;
    bool inheritsHandles;
    unsigned long flags;         // dwCreationFlags
    unsigned long startupFlags;  // the STARTUPINFOW's dwFlags
    void* output;                // its hStdOutput
    void* error;                 // its hStdError
    // lpEnvironment, as UTF-16 (with CREATE_UNICODE_ENVIRONMENT): every
    // entry with its NUL, and the NUL that ends the block.
    std::u16string environment;
};
const std::vector<ProcessCreation>& processCreations();
// The same, moved out (allocating nothing, so that a planned allocation
// failure stays the code's own).
std::vector<ProcessCreation> takeProcessCreations();

// Calls of each wrapper since the last reset.
int calls(Call call);

// Forgets all plans and counts.
void reset();

}  // namespace fault
