// A stand-in for velmar-app that shows what it was started with: the command
// line, then the arguments as the C runtime splits it (wmain's argv), one a
// line between < and >, so that blanks at either end and empty arguments
// show. scripts/run installs it so that a first run shows the whole job.
// Windows code only.
//
// When ZELB_SHOW_DONE names a file, it creates that file after the last line,
// so that a script can wait for the output of a program it did not start.
#include <windows.h>

#include <cwchar>
#include <string>

namespace {

// To a console as UTF-16; redirected, as UTF-8 bytes.
void writeLine(const std::wstring& line) {
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    const std::wstring text = line + L"\n";
    DWORD mode = 0, written = 0;
    if (GetConsoleMode(output, &mode)) {
        WriteConsoleW(output, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        return;
    }
    const int length = static_cast<int>(text.size());
    std::string bytes(static_cast<std::size_t>(length) * 3, '\0');
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), length, bytes.data(), static_cast<int>(bytes.size()),
                                         nullptr, nullptr);
    WriteFile(output, bytes.data(), static_cast<DWORD>(size), &written, nullptr);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    writeLine(L"velmar-app (stand-in) was started with the command line");
    writeLine(std::wstring(L"  ") + GetCommandLineW());
    writeLine(L"which the C runtime splits into " + std::to_wstring(argc) + L" arguments:");
    for (int i = 0; i < argc; ++i) {
        writeLine(L"  [" + std::to_wstring(i) + L"] <" + argv[i] + L">");
    }
    if (const wchar_t* done = _wgetenv(L"ZELB_SHOW_DONE"); done != nullptr && *done != L'\0') {
        CloseHandle(CreateFileW(done, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    }
    return 0;
}
