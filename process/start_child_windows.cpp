// Starting the child process on Windows. Windows code only.
#include <windows.h>

#include <memory>

#include "base/paths.hpp"
#include "base/system.hpp"
#include "base/wtf8.hpp"
#include "process/environment.hpp"
#include "process/resolve_executable.hpp"
#include "process/start_child.hpp"

namespace {

struct HandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
// A handle the launcher opened and must close on every path.
using OwnedHandle = std::unique_ptr<void, HandleCloser>;

// The longest command line CreateProcessW takes for the child, in UTF-16
// units, the terminating NUL included.
constexpr std::size_t childCommandLineLimit = 32767;

// Handle duplication and process creation happen under this lock, so that no
// other start can hand its inheritable duplicates to the wrong child.
SRWLOCK startLock = SRWLOCK_INIT;

wchar_t* wide(std::u16string& text) { return reinterpret_cast<wchar_t*>(text.data()); }

Failure forkExecFailure(const std::string& resolved, DWORD code) {
    return Failure{"fork/exec " + resolved + ": " + systemMessage(code)};
}

// The pseudo-handles, -1 (the current process, also INVALID_HANDLE_VALUE) to
// -6: values that stand for an object of the caller's own, never a handle in
// its table.
bool isPseudoHandle(HANDLE handle) {
    const auto value = reinterpret_cast<LONG_PTR>(handle);
    return value >= -6 && value <= -1;
}

// The handle as the child should get it: zero and the pseudo-handles are
// passed on as they are, since duplicating one would hand the child a real
// handle to the launcher's own process or thread; anything else becomes an
// inheritable duplicate. A value that names no handle (the launcher's parent
// closed it, or did not let the launcher inherit it) becomes zero: the child
// has no such stream, like the launcher, and never gets a value that might
// name another object. So does a value that names no stream, but a process,
// a thread or another object that is not a file, pipe or console (a value
// left from the parent's table, as Wine gives a process started detached):
// a duplicate would hand the child an inheritable handle to that object.
// Returns the error code of a failed duplication.
DWORD inheritableCopy(HANDLE handle, OwnedHandle& duplicate, HANDLE& forChild) {
    forChild = handle;
    if (handle == nullptr || isPseudoHandle(handle)) {
        return ERROR_SUCCESS;
    }
    if (GetFileType(handle) == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) {
        forChild = nullptr;
        return ERROR_SUCCESS;
    }
    HANDLE copy;
    if (!DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS)) {
        const DWORD code = GetLastError();
        forChild = nullptr;
        return code == ERROR_INVALID_HANDLE ? ERROR_SUCCESS : code;
    }
    duplicate.reset(copy);
    forChild = copy;
    return ERROR_SUCCESS;
}

// Makes the inheritable duplicates of the three standard handles and creates
// the process; the caller holds the start lock. The duplicates are closed
// when this returns, whether or not the process was created, so that no
// other start can pass them on. Returns the error code of the failing call.
DWORD createProcess(std::u16string& application, std::u16string& commandLine, std::u16string& environment,
                    const HANDLE (&standard)[3], PROCESS_INFORMATION& child) {
    OwnedHandle duplicates[3];
    HANDLE forChild[3];
    for (int i = 0; i < 3; ++i) {
        if (const DWORD code = inheritableCopy(standard[i], duplicates[i], forChild[i]); code != ERROR_SUCCESS) {
            return code;
        }
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = forChild[0];
    startup.hStdOutput = forChild[1];
    startup.hStdError = forChild[2];
    if (!CreateProcessW(wide(application), wide(commandLine), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                        environment.data(), nullptr, &startup, &child)) {
        return GetLastError();
    }
    return ERROR_SUCCESS;
}

// The launcher's environment as the child's block (never empty: it ends in
// two terminators); empty, with the error code, when the system cannot hand
// it out (out of memory): the application is never started without the
// variables it would find everywhere else.
std::u16string childEnvironment(DWORD& code) {
    wchar_t* strings = GetEnvironmentStringsW();
    if (strings == nullptr) {
        code = GetLastError();
        return {};
    }
    std::u16string block =
        environmentBlock(mergeEnvironment(splitEnvironmentBlock(reinterpret_cast<const char16_t*>(strings))));
    FreeEnvironmentStringsW(strings);
    return block;
}

}  // namespace

StreamHandle standardOutput() { return GetStdHandle(STD_OUTPUT_HANDLE); }
StreamHandle standardError() { return GetStdHandle(STD_ERROR_HANDLE); }

std::optional<Failure> startChild(const ArgumentList& arguments, StreamHandle output, StreamHandle error) {
    std::string resolved;
    if (auto failure = resolveExecutable(arguments.front(), resolved)) {
        return failure;
    }
    const HANDLE input = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
    if (input == INVALID_HANDLE_VALUE) {
        return Failure{"open NUL: " + systemMessage(GetLastError())};
    }
    const OwnedHandle nullDevice(input);
    DWORD environmentError = ERROR_SUCCESS;
    std::u16string environment = childEnvironment(environmentError);
    if (environment.empty()) {
        return forkExecFailure(resolved, environmentError);
    }
    std::u16string commandLine = utf16FromWtf8(joinCommandLine(arguments));
    std::u16string application = utf16FromWtf8(toApplicationName(resolved));
    // Windows refuses a longer line; Wine would cut it and hand the
    // application a shortened argument list.
    if (commandLine.size() + 1 > childCommandLineLimit) {
        return forkExecFailure(resolved, ERROR_FILENAME_EXCED_RANGE);
    }

    PROCESS_INFORMATION child{};
    AcquireSRWLockExclusive(&startLock);
    const DWORD code = createProcess(application, commandLine, environment, {nullDevice.get(), output, error}, child);
    ReleaseSRWLockExclusive(&startLock);
    if (code != ERROR_SUCCESS) {
        return forkExecFailure(resolved, code);
    }
    // The process handle stays open, unused, until the launcher ends.
    CloseHandle(child.hThread);
    return std::nullopt;
}
