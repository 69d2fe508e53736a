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

// CreateProcessW takes at most this many units, the terminating NUL included.
constexpr std::size_t maxCommandLine = 32767;

// Handle duplication and process creation happen under this lock, so that no
// other start can hand its inheritable duplicates to the wrong child.
SRWLOCK startLock = SRWLOCK_INIT;

wchar_t* wide(std::u16string& text) { return reinterpret_cast<wchar_t*>(text.data()); }

Failure forkExecFailure(const std::string& resolved, DWORD code) {
    return Failure{"fork/exec " + resolved + ": " + systemMessage(code)};
}

// The handle as the child should get it: zero stays zero; INVALID_HANDLE_VALUE
// is passed on as it is, since duplicating it would duplicate the pseudo-handle
// of the launcher's own process; anything else becomes an inheritable duplicate.
// A value that names no handle (the launcher's parent closed it, or did not
// let the launcher inherit it) becomes zero: the child has no such stream,
// like the launcher, and never gets a value that might name another object.
bool inheritableCopy(HANDLE handle, OwnedHandle& duplicate, HANDLE& forChild) {
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        forChild = handle;
        return true;
    }
    HANDLE copy;
    if (!DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS)) {
        forChild = nullptr;
        return GetLastError() == ERROR_INVALID_HANDLE;
    }
    duplicate.reset(copy);
    forChild = copy;
    return true;
}

std::u16string childEnvironment() {
    wchar_t* strings = GetEnvironmentStringsW();
    if (strings == nullptr) {
        return environmentBlock({});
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
    std::u16string environment = childEnvironment();
    std::u16string commandLine = utf16FromWtf8(joinCommandLine(arguments));
    std::u16string application = utf16FromWtf8(toApplicationName(resolved));
    // Windows refuses a longer line; Wine would cut it and hand the
    // application a shortened argument list.
    if (commandLine.size() + 1 > maxCommandLine) {
        return forkExecFailure(resolved, ERROR_FILENAME_EXCED_RANGE);
    }

    // Regardless of whether the process is created, the duplicates made for
    // it to inherit are closed when this block ends.
    OwnedHandle duplicates[3];
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    PROCESS_INFORMATION child{};
    DWORD code = ERROR_SUCCESS;
    AcquireSRWLockExclusive(&startLock);
    if (!inheritableCopy(nullDevice.get(), duplicates[0], startup.hStdInput) ||
        !inheritableCopy(output, duplicates[1], startup.hStdOutput) ||
        !inheritableCopy(error, duplicates[2], startup.hStdError) ||
        !CreateProcessW(wide(application), wide(commandLine), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                        environment.data(), nullptr, &startup, &child)) {
        code = GetLastError();
    }
    ReleaseSRWLockExclusive(&startLock);
    if (code != ERROR_SUCCESS) {
        return forkExecFailure(resolved, code);
    }
    // The process handle stays open, unused, until the launcher ends.
    CloseHandle(child.hThread);
    return std::nullopt;
}
