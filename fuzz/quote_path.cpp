// A quoted path must be readable text in double quotes, printable ASCII or
// UTF-8 without control characters, from which the path's bytes can be read
// back exactly.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/utf8_check.hpp"
#include "process/quote_path.hpp"

namespace {

// Printable ASCII, or a UTF-8 character that is no C0 or C1 control.
bool isReadable(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        char32_t c;
        if (!fuzzcheck::decodeUtf8(text, i, c) || c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
            return false;
        }
    }
    return true;
}

// Reads `digits` lower-case hexadecimal digits at text[i] and moves i past them.
std::optional<char32_t> readHex(std::string_view text, std::size_t& i, std::size_t digits) {
    if (text.size() - i < digits) {
        return std::nullopt;
    }
    char32_t value = 0;
    for (std::size_t k = 0; k < digits; ++k, ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            value = value << 4 | static_cast<char32_t>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            value = value << 4 | static_cast<char32_t>(c - 'a' + 10);
        } else {
            return std::nullopt;
        }
    }
    return value;
}

// The bytes a quoted path stands for; nothing when the text is not one
// quoted path made of the escapes below.
std::optional<std::string> unquote(std::string_view quoted) {
    if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') {
        return std::nullopt;
    }
    const std::string_view body = quoted.substr(1, quoted.size() - 2);
    std::string out;
    for (std::size_t i = 0; i < body.size();) {
        const char c = body[i++];
        if (c == '"') {
            return std::nullopt;
        }
        if (c != '\\') {
            out += c;
            continue;
        }
        if (i == body.size()) {
            return std::nullopt;
        }
        const char escape = body[i++];
        std::optional<char32_t> value;
        switch (escape) {
            case '\\':
            case '"':
                out += escape;
                break;
            case 'a':
                out += '\a';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'v':
                out += '\v';
                break;
            case 'x':
                if (!(value = readHex(body, i, 2))) {
                    return std::nullopt;
                }
                out += static_cast<char>(*value);
                break;
            case 'u':
            case 'U':
                value = readHex(body, i, escape == 'u' ? 4 : 8);
                if (!value || (*value >= 0xD800 && *value <= 0xDFFF) || *value > 0x10FFFF) {
                    return std::nullopt;
                }
                fuzzcheck::appendUtf8(out, *value);
                break;
            default:
                return std::nullopt;
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view path(reinterpret_cast<const char*>(data), size);
    const std::string quoted = quotePath(path);
    if (!isReadable(quoted) || unquote(quoted) != path) {
        __builtin_trap();
    }
    return 0;
}
