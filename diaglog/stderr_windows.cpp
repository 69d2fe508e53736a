// The log's clock, lock and standard error on Windows. Windows code only.
#include <windows.h>

#include "base/wtf8.hpp"
#include "diaglog/diaglog.hpp"

namespace {

SRWLOCK logLock = SRWLOCK_INIT;

// A console takes at most this many UTF-16 units in one write.
constexpr std::size_t consolePiece = 16000;

// Writes size units with write(units, count, &written), the rest again after
// a partial write; a write that fails or takes nothing ends it: false then.
template <typename Unit, typename Write>
bool writeAll(const Unit* units, std::size_t size, Write write) {
    for (std::size_t done = 0; done < size;) {
        DWORD written = 0;
        if (!write(units + done, static_cast<DWORD>(size - done), &written) || written == 0) {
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
        writeAll(line.data(), line.size(), [output](const char* bytes, DWORD size, DWORD* written) {
            return WriteFile(output, bytes, size, written, nullptr);
        });
        return;
    }
    // Converted a piece at a time into one buffer, so that no write
    // allocates. The log's lock keeps the buffer to one writer; only
    // logOutOfMemory writes without it, and a line that another thread wrote
    // at that moment could then mix with its own (the launcher runs one
    // thread, and the process ends after that line).
    static char16_t piece[consolePiece];
    for (std::size_t from = 0; from < line.size();) {
        const std::size_t units = utf16PieceFromWtf8(line, from, piece, consolePiece);
        if (!writeAll(piece, units, [output](const char16_t* text, DWORD size, DWORD* written) {
                return WriteConsoleW(output, text, size, written, nullptr);
            })) {
            return;
        }
    }
}
