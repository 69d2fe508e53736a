#include "diaglog/diaglog.hpp"

#include <iterator>

#include "base/own_process.hpp"
#include "base/wtf8.hpp"

namespace {

// Reused for every line: made at the first line, it grows only for a line
// longer than any before it (logLine's filled format is a string of its own).
// Kept until the process ends: a buffer object at namespace scope would need
// code run before main and at exit.
std::string* lineBuffer = nullptr;

// The stamp of a line, "YYYY/MM/DD HH:MM:SS ", written into a fixed buffer:
// six numbers of at most 10 digits each, and their separators.
constexpr std::size_t maxStampSize = 6 * 11;

// Writes the stamp into out, which holds maxStampSize characters; its length.
// Each number has at least its width in digits, zero-padded.
std::size_t formatStamp(char* out, const LocalTime& time) {
    const int numbers[] = {time.year, time.month, time.day, time.hour, time.minute, time.second};
    static constexpr char separators[] = "// :: ";
    char* at = out;
    for (std::size_t i = 0; i < std::size(numbers); ++i) {
        char digits[16];
        int n = 0;
        unsigned v = numbers[i] < 0 ? 0u : static_cast<unsigned>(numbers[i]);
        do {
            digits[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v != 0);
        for (int pad = n; pad < (i == 0 ? 4 : 2); ++pad) {
            *at++ = '0';
        }
        while (n > 0) {
            *at++ = digits[--n];
        }
        *at++ = separators[i];
    }
    return static_cast<std::size_t>(at - out);
}

// Holds the log's lock for one line, and gives it back however the line ends.
struct LogLock {
    LogLock() { lockLog(); }
    ~LogLock() { unlockLog(); }
    LogLock(const LogLock&) = delete;
    LogLock& operator=(const LogLock&) = delete;
};

void writeLine(std::string_view message) {
    const LocalTime now = readLocalTime();
    const LogLock lock;
    if (lineBuffer == nullptr) {
        lineBuffer = new std::string;
    }
    assembleLogLine(*lineBuffer, now, message);
    writeStandardError(*lineBuffer);
}

}  // namespace

std::string fillLogFormat(std::string_view format, std::initializer_list<LogValue> values) {
    std::string out;
    auto next = values.begin();
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size()) {
            const char after = format[i + 1];
            if (after == '%') {
                out += '%';
                ++i;
                continue;
            }
            if (after == 's' && next != values.end()) {
                out.append(next->text);
                ++next;
                ++i;
                continue;
            }
        }
        out += format[i];
    }
    return out;
}

void assembleLogLine(std::string& buffer, const LocalTime& time, std::string_view message) {
    char stamp[maxStampSize];
    buffer.assign(stamp, formatStamp(stamp, time));
    appendDisplayableUtf8(buffer, message);
    if (buffer.back() != '\n') {
        buffer += '\n';
    }
}

void logLine(std::string_view format, std::initializer_list<LogValue> values) {
    writeLine(fillLogFormat(format, values));
}

void logFatal(std::string_view message) {
    writeLine(message);
    exitProcess(1);
}

// Without the log's lock: memory may run out while a line is being built
// under it, and the process ends here in any case.
void logOutOfMemory() {
    char line[maxStampSize + sizeof outOfMemoryMessage];
    std::size_t length = formatStamp(line, readLocalTime());
    for (std::size_t i = 0; i + 1 < sizeof outOfMemoryMessage; ++i) {
        line[length++] = outOfMemoryMessage[i];
    }
    line[length++] = '\n';
    writeStandardError(std::string_view(line, length));
    exitProcess(1);
}
