// The host stand-ins for the log's clock, lock and standard error. POSIX code only.
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <mutex>

#include "diaglog/diaglog.hpp"

namespace {
// Not recursive: a thread that holds it must not call lockLog again.
std::mutex logMutex;
}

LocalTime readLocalTime() {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    // tm counts years from 1900 and months from 0: 124 and 0 become 2024 and 1.
    return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
}

void lockLog() { logMutex.lock(); }
void unlockLog() { logMutex.unlock(); }

void writeStandardError(std::string_view line) {
    while (!line.empty()) {
        const ssize_t n = write(STDERR_FILENO, line.data(), line.size());
        // A signal came before any byte was written, so the same bytes are tried again.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        // After a partial write, say 12 of 30 bytes, the loop goes on with the other 18.
        line.remove_prefix(static_cast<std::size_t>(n));
    }
}
