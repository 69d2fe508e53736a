// A log line must be the 20-byte stamp "YYYY/MM/DD HH:MM:SS ", then the
// message with each well-formed UTF-8 sequence kept byte for byte and each
// surrogate's sequence or byte that starts none shown as U+FFFD (as the fuzz
// targets' own model of the encodings gives it, fuzz/utf8_check.hpp), then a
// line feed unless the message ends with one. So the line is valid UTF-8 with
// no surrogate in it and ends with a line feed; line feeds inside the message
// are kept, so one line may span several.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "diaglog/diaglog.hpp"
#include "fuzz/utf8_check.hpp"

namespace {

std::size_t trailingLineFeeds(std::string_view text) {
    const std::size_t last = text.find_last_not_of('\n');
    return last == std::string_view::npos ? text.size() : text.size() - last - 1;
}

bool holdsSurrogate(std::string_view text) {
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        const auto next = static_cast<unsigned char>(text[i + 1]);
        if (static_cast<unsigned char>(text[i]) == 0xED && next >= 0xA0 && next <= 0xBF) {
            return true;
        }
    }
    return false;
}

}  // namespace

// The first seven bytes give the time, within the widths of the stamp; the
// rest is the message.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 7) {
        return 0;
    }
    const LocalTime time{
        (data[0] | data[1] << 8) % 10000, data[2] % 100, data[3] % 100, data[4] % 100, data[5] % 100, data[6] % 100};
    const std::string_view message(reinterpret_cast<const char*>(data + 7), size - 7);

    std::string line = "left over from an earlier line";
    assembleLogLine(line, time, message);

    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04d/%02d/%02d %02d:%02d:%02d ", time.year, time.month, time.day, time.hour,
                  time.minute, time.second);
    if (line.size() < 21 || line.compare(0, 20, stamp) != 0) {
        __builtin_trap();
    }
    const std::string_view shown = std::string_view(line).substr(20);
    const std::size_t feeds = trailingLineFeeds(message);
    if (trailingLineFeeds(shown) != (feeds == 0 ? 1 : feeds)) {
        __builtin_trap();
    }
    if (!fuzzcheck::isValidUtf8(shown) || holdsSurrogate(shown)) {
        __builtin_trap();
    }
    if (shown != fuzzcheck::expectedDisplayable(message) + (feeds == 0 ? "\n" : "")) {
        __builtin_trap();
    }
    // A message that is UTF-8 already is shown as it is.
    if (fuzzcheck::isValidUtf8(message) && shown != std::string(message) + (feeds == 0 ? "\n" : "")) {
        __builtin_trap();
    }
    return 0;
}
