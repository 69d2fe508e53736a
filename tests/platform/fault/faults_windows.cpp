// The wrappers that fault/redirect_windows.hpp puts in place of the Windows
// calls, and their plans. This file calls the real functions. Test builds only.
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "tests/platform/fault/faults.hpp"

namespace fault {
namespace {

// Stands between the code under test and the Windows calls, so that a test can make a chosen call
// fail or give a chosen result. Each wrapper first asks next(), which counts the call in states
// and looks for a plan bearing that number; without one, the wrapper normally hands its arguments
// to the system. Plans are added by fail, shorten, giveMessage and giveEnvironment, and count from
// the calls already made, so they must be set before the call they aim at. Some wrappers also
// record what they were given, for the test to read later. All of this is global state, which
// reset() clears between tests.
struct Plan {
    // An absolute number since the last reset, not the distance the test gave: plan() has already
    // added the calls made so far.
    int call;  // the wrapper's call number it applies to
    bool fails;
    unsigned long value;  // the error code, or the short result
};

// A fixed number of plans, so that planning allocates nothing: the
// allocations are among the calls counted.
struct State {
    int calls = 0;
    Plan plans[8];
    int planned = 0;
};

// Indexed by the value of Call; this works because count is the last enumerator and so equals the
// number of calls before it.
State states[static_cast<int>(Call::count)];
bool consoleFaked = false;
bool exitsCaught = false;
bool capturing = false;  // the fake console's own allocations are no calls of the code under test
std::vector<std::u16string> pieces;
// Kept here because the wrapper returns a pointer into it, which must stay valid after the wrapper
// returns.
std::wstring commandLine;
std::u16string message;
std::u16string environment;
std::vector<MessageRequest> requests;
std::vector<ProcessCreation> creations;

// Keeps what the wrapper saw; the copies are no allocations of the code
// under test.
template <typename Action>
void capture(Action action) {
    // While this is set, faultHeapAlloc neither counts an allocation nor applies a plan to it, so
    // growing the records cannot use up a failure meant for the code under test.
    capturing = true;
    action();
    capturing = false;
}

// Counts the call; the plan for it, if a test made one.
const Plan* next(Call call) {
    State& state = states[static_cast<int>(call)];
    // Incremented before the search, so the first call after a reset is number 1 and matches a
    // plan made with nth 1.
    const int number = ++state.calls;
    const Plan* begin = state.plans;
    const Plan* end = begin + state.planned;
    // A used plan is not removed. It cannot match twice, as the count only grows until reset()
    // drops counts and plans together. Of two plans for the same number, the one made first is
    // found.
    const Plan* plan = std::find_if(begin, end, [&](const Plan& p) { return p.call == number; });
    return plan == end ? nullptr : plan;
}

// Runs the planned failure: sets the error and gives the failure value.
template <typename T>
T failWith(const Plan& plan, T failureValue) {
    SetLastError(plan.value);
    return failureValue;
}

void plan(Call call, int nth, bool fails, unsigned long value) {
    State& state = states[static_cast<int>(call)];
    // Used plans keep their slots, so the limit is eight for each call between two resets, not
    // eight waiting at once.
    if (state.planned == static_cast<int>(std::size(state.plans))) {
        std::abort();  // a test that plans more would pass without its plan
    }
    // Turns the relative nth into an absolute number: after 3 calls, nth 2 is stored as 5, and the
    // fifth call matches.
    state.plans[state.planned++] = {state.calls + nth, fails, value};
}

}  // namespace

void fail(Call call, int nth, unsigned long error) { plan(call, nth, true, error); }
void shorten(Call call, int nth, unsigned long result) { plan(call, nth, false, result); }

int calls(Call call) { return states[static_cast<int>(call)].calls; }

void fakeConsole() { consoleFaked = true; }
void catchExits() { exitsCaught = true; }
const std::vector<std::u16string>& consolePieces() { return pieces; }

void giveMessage(int nth, const std::u16string& text) {
    message = text;
    // The value 0 is not read: the wrapper takes a plan that does not fail as the sign to write
    // the stored message.
    plan(Call::FormatMessageW, nth, false, 0);
}
void giveEnvironment(int nth, const std::u16string& block) {
    environment = block;
    plan(Call::GetEnvironmentStringsW, nth, false, 0);
}
const std::vector<MessageRequest>& messageRequests() { return requests; }
const std::vector<ProcessCreation>& processCreations() { return creations; }
// The vector's storage passes to the caller and the list here is left empty, so later calls are
// recorded from the start again.
std::vector<ProcessCreation> takeProcessCreations() { return std::move(creations); }

void reset() {
    for (State& state : states) {
        state = State{};
    }
    consoleFaked = false;
    exitsCaught = false;
    pieces.clear();
    message.clear();
    environment.clear();
    requests.clear();
    creations.clear();
}

}  // namespace fault

using fault::Call;

BOOL WINAPI faultCloseHandle(HANDLE handle) {
    if (const auto* plan = fault::next(Call::CloseHandle); plan && plan->fails) {
        // The system is not called, so after a planned failure the handle is still open.
        return fault::failWith(*plan, FALSE);
    }
    return CloseHandle(handle);
}

HANDLE WINAPI faultCreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                               DWORD disposition, DWORD flags, HANDLE templateFile) {
    if (const auto* plan = fault::next(Call::CreateFileW); plan && plan->fails) {
        // This call reports failure with INVALID_HANDLE_VALUE, not with a null handle, and callers
        // compare against that.
        return fault::failWith(*plan, INVALID_HANDLE_VALUE);
    }
    return CreateFileW(name, access, share, security, disposition, flags, templateFile);
}

BOOL WINAPI faultCreateProcessW(LPCWSTR application, LPWSTR commandLine, LPSECURITY_ATTRIBUTES processSecurity,
                                LPSECURITY_ATTRIBUTES threadSecurity, BOOL inherit, DWORD flags, LPVOID environment,
                                LPCWSTR folder, LPSTARTUPINFOW startup, LPPROCESS_INFORMATION information) {
    const auto* plan = fault::next(Call::CreateProcessW);
    // Recorded before the plan is applied, so that a call planned to fail is seen too, and before
    // SetLastError, so that the copying cannot disturb the planned error code. The real call may
    // also change the command line's buffer, so it is copied first.
    fault::capture([&] {
        const auto text = [](const wchar_t* s) { return s ? std::u16string(s, s + wcslen(s)) : std::u16string(); };
        std::u16string block;
        // Without this flag the block holds single-byte characters, and walking it as wide ones
        // would be wrong; the record then stays empty.
        if (environment && (flags & CREATE_UNICODE_ENVIRONMENT)) {
            const auto* entries = static_cast<const wchar_t*>(environment);
            const wchar_t* end = entries;
            // Steps from entry to entry until one is empty. For A=1, NUL, B=2, NUL, NUL, end goes
            // from 0 to 4 to 8, and the copy below takes 9 units, the closing NUL included.
            while (*end != L'\0') {
                end += wcslen(end) + 1;
            }
            block.assign(entries, end + 1);
        }
        fault::creations.push_back({text(application), text(commandLine), inherit != FALSE, flags,
                                    startup ? startup->dwFlags : 0, startup ? startup->hStdOutput : nullptr,
                                    startup ? startup->hStdError : nullptr, std::move(block)});
    });
    if (plan && plan->fails) {
        return fault::failWith(*plan, FALSE);
    }
    return CreateProcessW(application, commandLine, processSecurity, threadSecurity, inherit, flags, environment,
                          folder, startup, information);
}

BOOL WINAPI faultDuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess, LPHANDLE target,
                                 DWORD access, BOOL inherit, DWORD options) {
    if (const auto* plan = fault::next(Call::DuplicateHandle); plan && plan->fails) {
        return fault::failWith(*plan, FALSE);
    }
    return DuplicateHandle(sourceProcess, source, targetProcess, target, access, inherit, options);
}

[[noreturn]] void WINAPI faultExitProcess(UINT status) {
    // Only the count matters here; a plan for this call changes nothing.
    fault::next(Call::ExitProcess);
    if (fault::exitsCaught) {
        // Unlike the real call, the exception unwinds the stack, so destructors run on the way to
        // the test's handler.
        throw fault::ProcessExit{status};
    }
    ExitProcess(status);
}

BOOL WINAPI faultFindClose(HANDLE search) {
    if (const auto* plan = fault::next(Call::FindClose); plan && plan->fails) {
        return fault::failWith(*plan, FALSE);
    }
    return FindClose(search);
}

HANDLE WINAPI faultFindFirstFileW(LPCWSTR name, LPWIN32_FIND_DATAW found) {
    if (const auto* plan = fault::next(Call::FindFirstFileW); plan && plan->fails) {
        return fault::failWith(*plan, INVALID_HANDLE_VALUE);
    }
    return FindFirstFileW(name, found);
}

DWORD WINAPI faultFormatMessageW(DWORD flags, LPCVOID source, DWORD id, DWORD language, LPWSTR buffer, DWORD size,
                                 va_list* arguments) {
    const auto* plan = fault::next(Call::FormatMessageW);
    fault::capture([&] { fault::requests.push_back({flags, language, size}); });
    if (plan && plan->fails) {
        return fault::failWith(*plan, DWORD{0});
    }
    if (plan) {
        const std::u16string& text = fault::message;
        // With a size of 0 there is no room even for the terminator, and size - 1 would wrap round
        // to a huge number.
        if (size > 0) {
            const std::size_t kept = std::min<std::size_t>(text.size(), size - 1);
            std::copy_n(text.data(), kept, buffer);
            buffer[kept] = L'\0';
        }
        // A text of 5 units needs a size of 6. With 5, four units and a terminator have been
        // written above and the call fails; with 6, all of it is there and 5 is returned.
        if (text.size() + 1 > size) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
        return static_cast<DWORD>(text.size());
    }
    return FormatMessageW(flags, source, id, language, buffer, size, arguments);
}

LPWSTR WINAPI faultGetCommandLineW() {
    if (const auto* plan = fault::next(Call::GetCommandLineW)) {
        fault::commandLine.assign(plan->value, L'x');
        return fault::commandLine.data();
    }
    return GetCommandLineW();
}

BOOL WINAPI faultGetConsoleMode(HANDLE console, LPDWORD mode) {
    if (const auto* plan = fault::next(Call::GetConsoleMode); plan && plan->fails) {
        return fault::failWith(*plan, FALSE);
    }
    // Checked after the plan, so a test can still make this call fail while the console is faked.
    if (fault::consoleFaked) {
        *mode = ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT;
        return TRUE;
    }
    return GetConsoleMode(console, mode);
}

LPWCH WINAPI faultGetEnvironmentStringsW() {
    if (const auto* plan = fault::next(Call::GetEnvironmentStringsW)) {
        if (plan->fails) {
            return fault::failWith(*plan, LPWCH{nullptr});
        }
        // Exactly the given units are copied, with no terminator added, so the text must already
        // contain the NUL that ends the block.
        const std::size_t size = fault::environment.size() * sizeof(char16_t);
        auto* block = static_cast<LPWCH>(HeapAlloc(GetProcessHeap(), 0, size));
        std::copy(fault::environment.begin(), fault::environment.end(), reinterpret_cast<char16_t*>(block));
        return block;
    }
    return GetEnvironmentStringsW();
}

DWORD WINAPI faultGetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size) {
    if (const auto* plan = fault::next(Call::GetEnvironmentVariableW)) {
        // A planned count is returned without touching the buffer or the last error.
        return plan->fails ? fault::failWith(*plan, DWORD{0}) : static_cast<DWORD>(plan->value);
    }
    return GetEnvironmentVariableW(name, buffer, size);
}

BOOL WINAPI faultGetFileAttributesExW(LPCWSTR name, GET_FILEEX_INFO_LEVELS level, LPVOID information) {
    if (const auto* plan = fault::next(Call::GetFileAttributesExW); plan && plan->fails) {
        return fault::failWith(*plan, FALSE);
    }
    return GetFileAttributesExW(name, level, information);
}

BOOL WINAPI faultGetFileInformationByHandle(HANDLE file, LPBY_HANDLE_FILE_INFORMATION information) {
    if (const auto* plan = fault::next(Call::GetFileInformationByHandle); plan && plan->fails) {
        return fault::failWith(*plan, FALSE);
    }
    return GetFileInformationByHandle(file, information);
}

DWORD WINAPI faultGetFullPathNameW(LPCWSTR name, DWORD size, LPWSTR buffer, LPWSTR* part) {
    if (const auto* plan = fault::next(Call::GetFullPathNameW); plan && plan->fails) {
        return fault::failWith(*plan, DWORD{0});
    }
    return GetFullPathNameW(name, size, buffer, part);
}

DWORD WINAPI faultGetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size) {
    const auto* plan = fault::next(Call::GetModuleFileNameW);
    if (plan && plan->fails) {
        return fault::failWith(*plan, DWORD{0});
    }
    const DWORD n = GetModuleFileNameW(module, buffer, size);
    // A real failure is passed on as it is, since there is no path to cut.
    if (plan && n != 0) {
        // As Windows cuts a path that does not fit: the first units, and a
        // terminator only when there is room for one.
        const DWORD cut = std::min(static_cast<DWORD>(plan->value), size);
        if (cut < size) {
            buffer[cut] = L'\0';
        }
        return cut;
    }
    return n;
}

int WINAPI faultLCMapStringEx(LPCWSTR locale, DWORD flags, LPCWSTR source, int sourceSize, LPWSTR target,
                              int targetSize, LPNLSVERSIONINFO version, LPVOID reserved, LPARAM handle) {
    if (const auto* plan = fault::next(Call::LCMapStringEx); plan && plan->fails) {
        return fault::failWith(*plan, 0);
    }
    return LCMapStringEx(locale, flags, source, sourceSize, target, targetSize, version, reserved, handle);
}

BOOL WINAPI faultWriteConsoleW(HANDLE console, const VOID* text, DWORD units, LPDWORD written, LPVOID reserved) {
    const auto* plan = fault::next(Call::WriteConsoleW);
    if (plan && plan->fails) {
        return fault::failWith(*plan, FALSE);
    }
    if (plan) {
        // Lowers the count for both the faked and the real console. With 10 units given and 4
        // planned, 4 are written and reported, and the other 6 are left to the caller.
        units = std::min(units, static_cast<DWORD>(plan->value));
    }
    if (fault::consoleFaked) {
        const auto* units16 = static_cast<const char16_t*>(text);
        fault::capture([&] { fault::pieces.emplace_back(units16, units16 + units); });
        *written = units;
        return TRUE;
    }
    if (units == 0) {
        *written = 0;
        return TRUE;
    }
    return WriteConsoleW(console, text, units, written, reserved);
}

BOOL WINAPI faultWriteFile(HANDLE file, LPCVOID bytes, DWORD size, LPDWORD written, LPOVERLAPPED overlapped) {
    const auto* plan = fault::next(Call::WriteFile);
    if (plan && plan->fails) {
        return fault::failWith(*plan, FALSE);
    }
    if (plan) {
        size = std::min(size, static_cast<DWORD>(plan->value));
        // A planned 0 reports success with nothing written, without calling the system, so a test
        // can see how the caller's loop deals with no progress.
        if (size == 0) {
            *written = 0;
            return TRUE;
        }
    }
    return WriteFile(file, bytes, size, written, overlapped);
}

LPVOID WINAPI faultHeapAlloc(HANDLE heap, DWORD flags, SIZE_T size) {
    // Goes past next() altogether, so the nth allocation in a plan counts only those made outside
    // capture().
    if (fault::capturing) {
        return HeapAlloc(heap, flags, size);
    }
    if (const auto* plan = fault::next(Call::HeapAlloc); plan && plan->fails) {
        return nullptr;
    }
    return HeapAlloc(heap, flags, size);
}
