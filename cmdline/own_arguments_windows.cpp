// The launcher's own arguments from the Windows command line. Windows code only.
#include <windows.h>

#include "base/wtf8.hpp"
#include "cmdline/cmdline.hpp"

namespace {

// How far the launcher reads its own command line, in UTF-16 units, should
// no terminator come: beyond what Windows can hand a process, whose command
// line is at most 32767 units.
constexpr std::size_t ownCommandLineReadLimit = 65535;

std::string ownExecutablePath() {
    std::u16string path(MAX_PATH, u'\0');
    for (;;) {
        const DWORD n =
            GetModuleFileNameW(nullptr, reinterpret_cast<wchar_t*>(path.data()), static_cast<DWORD>(path.size()));
        if (n < path.size()) {
            path.resize(n);
            return wtf8FromUtf16(path);
        }
        // A full buffer means the path may have been cut: try a larger one.
        path.resize(path.size() * 2);
    }
}

}  // namespace

ArgumentList ownArguments(int, char**) {
    const wchar_t* line = GetCommandLineW();
    std::size_t length = 0;
    while (length < ownCommandLineReadLimit && line[length] != L'\0') {
        ++length;
    }
    if (length == 0) {
        return ArgumentList{ownExecutablePath()};
    }
    return splitCommandLine(wtf8FromUtf16(std::u16string_view(reinterpret_cast<const char16_t*>(line), length)));
}
