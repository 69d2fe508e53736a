#include "diaglog/diaglog.hpp"

#include "base/wtf8.hpp"
#include "base/own_process.hpp"

namespace {

// Reused for every line, so a run allocates for its log at most once or twice.
std::string lineBuffer;

void appendNumber(std::string& out, int value, int width) {
    char digits[16];
    int n = 0;
    unsigned v = value < 0 ? 0u : static_cast<unsigned>(value);
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    for (int pad = n; pad < width; ++pad) {
        out += '0';
    }
    while (n > 0) {
        out += digits[--n];
    }
}

void writeLine(std::string_view message) {
    const LocalTime now = readLocalTime();
    lockLog();
    assembleLogLine(lineBuffer, now, message);
    writeStandardError(lineBuffer);
    unlockLog();
}

}  // namespace

std::string formatMessage(std::string_view format, std::initializer_list<LogValue> values) {
    std::string out;
    auto next = values.begin();
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size()) {
            const char verb = format[i + 1];
            if (verb == '%') {
                out += '%';
                ++i;
                continue;
            }
            if ((verb == 's' || verb == 'v') && next != values.end()) {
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
    buffer.clear();
    appendNumber(buffer, time.year, 4);
    buffer += '/';
    appendNumber(buffer, time.month, 2);
    buffer += '/';
    appendNumber(buffer, time.day, 2);
    buffer += ' ';
    appendNumber(buffer, time.hour, 2);
    buffer += ':';
    appendNumber(buffer, time.minute, 2);
    buffer += ':';
    appendNumber(buffer, time.second, 2);
    buffer += ' ';
    appendDisplayableUtf8(buffer, message);
    if (buffer.back() != '\n') {
        buffer += '\n';
    }
}

void logLine(std::string_view format, std::initializer_list<LogValue> values) {
    writeLine(formatMessage(format, values));
}

void logFatal(std::string_view message) {
    writeLine(message);
    exitProcess(1);
}
