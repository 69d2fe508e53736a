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
    // Converted a piece at a time into a buffer of its own, which the log's
    // lock keeps to one writer, and which leaves a lead surrogate never last
    // in a piece: a surrogate pair always goes out in one write. A piece goes
    // out when the next character does not fit, or at the end of the line.
    static char16_t piece[consolePiece];
    std::size_t used = 0;
    for (std::size_t i = 0;;) {
        char32_t c = 0;
        std::size_t length = 0;
        std::size_t units = 0;  // none: the line is done
        if (i < line.size()) {
            c = decodeWtf8At(line, i, length);
            units = c > 0xFFFF ? 2 : 1;
        }
        if (units == 0 || used + units > consolePiece ||
            (used + 1 == consolePiece && isLeadSurrogate(static_cast<char16_t>(c)))) {
            // The rest again after a partial write; a write that fails or
            // takes nothing ends the line.
            for (std::size_t done = 0; done < used;) {
                DWORD written = 0;
                if (!WriteConsoleW(output, piece + done, static_cast<DWORD>(used - done), &written, nullptr) ||
                    written == 0) {
                    return;
                }
                done += written;
            }
            if (units == 0) {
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
}
