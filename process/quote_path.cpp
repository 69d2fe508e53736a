#include "process/quote_path.hpp"

#include "base/wtf8.hpp"

namespace {

constexpr char hexDigits[] = "0123456789abcdef";

void appendHex(std::string& out, const char* prefix, char32_t value, int digits) {
    out += prefix;
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) {
        out += hexDigits[(value >> shift) & 0xF];
    }
}

// Characters that take no visible form: controls, separators other than the
// blank, format characters, private use and noncharacters. Unassigned code
// points are not told apart: that would take the whole Unicode table.
bool isPrintable(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c <= 0xA0) || c == 0xAD) {
        return false;
    }
    if (c == 0x061C || c == 0x180E || (c >= 0x2000 && c <= 0x200F) || (c >= 0x2028 && c <= 0x202F) ||
        (c >= 0x205F && c <= 0x206F) || c == 0x3000 || c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB)) {
        return false;
    }
    if ((c >= 0xD800 && c <= 0xF8FF) || (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE) {
        return false;
    }
    return c < 0xE0000 || (c >= 0xE0100 && c <= 0xE01EF);
}

}  // namespace

std::string quotePath(std::string_view path) {
    std::string out = "\"";
    out.reserve(path.size() + 2);
    for (std::size_t i = 0; i < path.size();) {
        std::size_t length;
        const char32_t c = decodeWtf8At(path, i, length);
        const bool invalid = (c == 0xFFFD && length == 1) || (c >= 0xD800 && c <= 0xDFFF);
        if (invalid) {
            // Not UTF-8: every byte of the sequence is shown on its own.
            for (std::size_t k = 0; k < length; ++k) {
                appendHex(out, "\\x", static_cast<unsigned char>(path[i + k]), 2);
            }
        } else if (c == '\\' || c == '"') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (isPrintable(c)) {
            out.append(path.substr(i, length));
        } else if (c < 0x80) {
            static constexpr char named[] = "abtnvfr";  // for 7 to 13
            if (c >= 7 && c <= 13) {
                out += '\\';
                out += named[c - 7];
            } else {
                appendHex(out, "\\x", c, 2);
            }
        } else if (c < 0x10000) {
            appendHex(out, "\\u", c, 4);
        } else {
            appendHex(out, "\\U", c, 8);
        }
        i += length;
    }
    out += '"';
    return out;
}
