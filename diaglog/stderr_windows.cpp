// The log's clock, lock and standard error on Windows. Windows code only.
#include <windows.h>

#include "base/wtf8.hpp"
#include "diaglog/diaglog.hpp"

namespace {

SRWLOCK logLock = SRWLOCK_INIT;

// A console takes at most this many UTF-16 units in one write.
constexpr std::size_t consolePiece = 16000;

bool isLeadSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }

// Writes the units, the rest again after a partial write; false when a
// write fails or takes nothing.
bool writeConsole(HANDLE console, const char16_t* units, std::size_t count) {
    for (std::size_t done = 0; done < count;) {
        DWORD written = 0;
        if (!WriteConsoleW(console, units + done, static_cast<DWORD>(count - done), &written, nullptr) ||
            written == 0) {
            return false;
        }
        done += written;
    }
    return true;
}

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
    // Converted a piece at a time into a buffer of its own, which the log's
    // lock keeps to one writer, and which leaves a lead surrogate never last
    // in a piece: a surrogate pair always goes out in one write.
    static char16_t piece[consolePiece];
    std::size_t used = 0;
    for (std::size_t i = 0; i < line.size();) {
        std::size_t length = 0;
        const char32_t c = decodeWtf8At(line, i, length);
        const std::size_t units = c > 0xFFFF ? 2 : 1;
        if (used + units > consolePiece || (used + 1 == consolePiece && isLeadSurrogate(static_cast<char16_t>(c)))) {
            if (!writeConsole(output, piece, used)) {
                return;
            }
            used = 0;
        }
        if (units == 2) {
            piece[used++] = static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            piece[used++] = static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            piece[used++] = static_cast<char16_t>(c);
        }
        i += length;
    }
    writeConsole(output, piece, used);
}
