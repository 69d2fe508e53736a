// The log's clock, lock and standard error on Windows. Windows code only.
#include <windows.h>

#include "base/wtf8.hpp"
#include "diaglog/diaglog.hpp"

namespace {

SRWLOCK logLock = SRWLOCK_INIT;

// A console takes at most this many UTF-16 units in one write.
constexpr std::size_t consolePiece = 16000;

bool isLeadSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }

}  // namespace

LocalTime readLocalTime() {
    SYSTEMTIME t;
    GetLocalTime(&t);
    return {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond};
}

void lockLog() { AcquireSRWLockExclusive(&logLock); }
void unlockLog() { ReleaseSRWLockExclusive(&logLock); }

// WriteConsoleW only works on consoles; a redirected file or pipe gets the
// UTF-8 bytes through WriteFile.
void writeStandardError(std::string_view line) {
    const HANDLE output = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode;
    if (!GetConsoleMode(output, &mode)) {
        // A pipe may take part of the line; a write that fails or takes
        // nothing ends it.
        for (std::size_t done = 0; done < line.size();) {
            DWORD written = 0;
            if (!WriteFile(output, line.data() + done, static_cast<DWORD>(line.size() - done), &written, nullptr) ||
                written == 0) {
                return;
            }
            done += written;
        }
        return;
    }
    const std::u16string text = utf16FromWtf8(line);
    for (std::size_t done = 0; done < text.size();) {
        std::size_t piece = std::min(consolePiece, text.size() - done);
        // Never split a surrogate pair between two writes.
        if (done + piece < text.size() && isLeadSurrogate(text[done + piece - 1])) {
            --piece;
        }
        DWORD written = 0;
        if (!WriteConsoleW(output, text.data() + done, static_cast<DWORD>(piece), &written, nullptr) || written == 0) {
            return;
        }
        done += written;
    }
}
