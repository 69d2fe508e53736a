// Stands in for velmar-app in the end-to-end tests: records what it was
// started with, so the test can compare. Windows code only.
//
// It writes "child-out" to its standard output and "child-err" to its
// standard error, then writes a record, as UTF-16 fields each ended by a NUL,
// to the file named by ZELB_RECORD:
//   command line, current folder, process id, "eof" or what standard input
//   gave, the kind of standard output handle ("invalid", "none", "process" or
//   "other") and its value in decimal, how many handles it holds to other
//   processes or their threads (inherited ones), error mode,
//   the number of arguments CommandLineToArgvW finds, then each of them,
//   the number of arguments the C runtime gives main, then each of them,
//   then every environment entry.
// With ZELB_RELEASE set, it then waits (up to a minute) for the named event,
// so a test can see it still running after the launcher has ended.
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <string>

namespace {

std::wstring environmentValue(const wchar_t* name) {
    wchar_t value[1024];
    const DWORD n = GetEnvironmentVariableW(name, value, 1024);
    return n > 0 && n < 1024 ? std::wstring(value, n) : std::wstring();
}

void add(std::wstring& record, const std::wstring& field) {
    record += field;
    record += L'\0';
}

std::wstring standardInputState() {
    char buffer[16];
    DWORD n = 0;
    if (!ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &n, nullptr)) {
        return L"error " + std::to_wstring(GetLastError());
    }
    return n == 0 ? L"eof" : L"data";
}

std::wstring outputHandleKind() {
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (output == INVALID_HANDLE_VALUE) {
        return L"invalid";
    }
    if (output == nullptr) {
        return L"none";
    }
    return GetProcessId(output) != 0 ? L"process" : L"other";
}

// Handles to a process other than this one, or to a thread of one: such a
// handle can only have been inherited, and an inherited handle keeps the
// value it has in its parent, whose tables here hold far fewer than 1024
// handles. (Each question is a call to the system, slow under emulation.)
int foreignProcessHandles() {
    int count = 0;
    for (ULONG_PTR value = 4; value < 0x1000; value += 4) {
        const auto handle = reinterpret_cast<HANDLE>(value);
        const DWORD process = GetProcessId(handle);
        const DWORD threadProcess = GetThreadId(handle) != 0 ? GetProcessIdOfThread(handle) : 0;
        if ((process != 0 && process != GetCurrentProcessId()) ||
            (threadProcess != 0 && threadProcess != GetCurrentProcessId())) {
            ++count;
        }
    }
    return count;
}

void writeTo(DWORD which, const char* text) {
    DWORD written;
    WriteFile(GetStdHandle(which), text, static_cast<DWORD>(strlen(text)), &written, nullptr);
}

void addArguments(std::wstring& record, int count, wchar_t** arguments) {
    add(record, std::to_wstring(count));
    for (int i = 0; i < count; ++i) {
        add(record, arguments[i]);
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    writeTo(STD_OUTPUT_HANDLE, "child-out\n");
    writeTo(STD_ERROR_HANDLE, "child-err\n");

    std::wstring record;
    add(record, GetCommandLineW());
    wchar_t folder[MAX_PATH * 2];
    add(record, std::wstring(folder, GetCurrentDirectoryW(MAX_PATH * 2, folder)));
    add(record, std::to_wstring(GetCurrentProcessId()));
    add(record, standardInputState());
    add(record, outputHandleKind());
    add(record, std::to_wstring(reinterpret_cast<LONG_PTR>(GetStdHandle(STD_OUTPUT_HANDLE))));
    add(record, std::to_wstring(foreignProcessHandles()));
    add(record, std::to_wstring(GetErrorMode()));
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    addArguments(record, arguments ? count : 0, arguments);
    LocalFree(arguments);
    addArguments(record, argc, argv);
    wchar_t* environment = GetEnvironmentStringsW();
    for (const wchar_t* entry = environment; *entry != L'\0'; entry += wcslen(entry) + 1) {
        add(record, entry);
    }
    FreeEnvironmentStringsW(environment);

    // Written under another name and renamed, so a reader never sees half a record.
    const std::wstring path = environmentValue(L"ZELB_RECORD");
    const std::wstring partial = path + L".partial";
    const HANDLE file = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written;
    WriteFile(file, record.data(), static_cast<DWORD>(record.size() * sizeof(wchar_t)), &written, nullptr);
    CloseHandle(file);
    MoveFileExW(partial.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);

    const std::wstring release = environmentValue(L"ZELB_RELEASE");
    if (!release.empty()) {
        const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, release.c_str());
        WaitForSingleObject(event, 60000);
        CloseHandle(event);
    }
    return 0;
}
