// The yardstick for the launcher's start-up: a program that does nothing but
// one CreateProcessW of the application and exits. Its command line is its
// own name followed by the application's whole command line, which begins
// with the application's path.
//
// Built twice: with the C runtime, as the launcher is, and with BARE_NO_CRT
// as a kernel32-only program with its own entry point.
#include <windows.h>

namespace {

UINT startApplication() {
    wchar_t* line = GetCommandLineW();
    // Skip this program's own name, quoted or not, and the blanks after it.
    if (*line == L'"') {
        for (++line; *line != L'\0' && *line != L'"'; ++line) {
        }
        if (*line == L'"') {
            ++line;
        }
    }
    while (*line != L'\0' && *line != L' ' && *line != L'\t') {
        ++line;
    }
    while (*line == L' ' || *line == L'\t') {
        ++line;
    }
    // The application's path is the first token of its command line, in
    // double quotes or without blanks.
    wchar_t path[MAX_PATH * 2];
    int length = 0;
    const wchar_t end = *line == L'"' ? L'"' : L' ';
    for (const wchar_t* c = line + (end == L'"'); *c != L'\0' && *c != end && length < MAX_PATH * 2 - 1; ++c) {
        path[length++] = *c;
    }
    path[length] = L'\0';
    STARTUPINFOW startup;
    for (unsigned i = 0; i < sizeof startup; ++i) {
        reinterpret_cast<char*>(&startup)[i] = 0;
    }
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child;
    if (!CreateProcessW(path, line, nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &startup,
                        &child)) {
        return 1;
    }
    CloseHandle(child.hThread);
    return 0;
}

}  // namespace

#ifdef BARE_NO_CRT
extern "C" void __stdcall bareEntry() { ExitProcess(startApplication()); }
#else
int main() { return static_cast<int>(startApplication()); }
#endif
