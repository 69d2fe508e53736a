/*
 * Converts between UTF-16 and WTF-8 by way of single code points. Both directions that read bytes
 * step through the text with decodeWtf8At, which reports at least one byte consumed even for
 * malformed input, so their loops always advance. Both that write bytes use appendUtf8, which
 * encodes surrogates like any other code point. The whole-string conversion to UTF-16 is one call
 * of the piecewise one with a buffer large enough for everything.
 */
#include "base/wtf8.hpp"

namespace {

constexpr char32_t replacementCharacter = 0xFFFD;

bool isLeadSurrogate(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isTrailSurrogate(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // Lone surrogates take this branch too: U+D800 becomes ED A0 80, the form decodeWtf8At
        // reads back.
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

// Surrogate code points are allowed; overlong forms and values above
// U+10FFFF are refused.
char32_t decodeWtf8At(std::string_view text, std::size_t i, std::size_t& length) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char b0 = byte(i);
    length = 1;
    if (b0 < 0x80) {
        return b0;
    }
    std::size_t need;
    char32_t c;
    char32_t min;
    // C0 and C1 could only begin overlong two-byte forms, and F5 upwards only values above
    // U+10FFFF, so they fall through to the replacement, as do stray continuation bytes.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1, c = b0 & 0x1F, min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2, c = b0 & 0x0F, min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3, c = b0 & 0x07, min = 0x10000;
    } else {
        return replacementCharacter;
    }
    // The sequence takes need + 1 bytes from i; this keeps the loop below from reading past the
    // end of a truncated text. The caller must pass i below text.size().
    if (text.size() - i <= need) {
        return replacementCharacter;
    }
    for (std::size_t k = 1; k <= need; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            return replacementCharacter;
        }
        c = (c << 6) | (byte(i + k) & 0x3F);
    }
    // The lead byte alone does not rule out every bad value: E0 80 80 decodes to 0, below its
    // minimum of 0x800, and F4 90 80 80 to 0x110000.
    if (c < min || c > 0x10FFFF) {
        return replacementCharacter;
    }
    length = need + 1;
    return c;
}

std::string wtf8FromUtf16(std::u16string_view units) {
    std::string out;
    out.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t c = units[i];
        if (isLeadSurrogate(c) && i + 1 < units.size() && isTrailSurrogate(units[i + 1])) {
            // For D83D DE00 this is 0x10000 + (0x3D << 10) + 0x200 = U+1F600. The trail unit is
            // then skipped, so that it is not encoded a second time.
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        }
        appendUtf8(out, c);
    }
    return out;
}

std::size_t utf16PieceFromWtf8(std::string_view text, std::size_t& from, char16_t* piece, std::size_t capacity) {
    std::size_t used = 0;
    while (from < text.size()) {
        std::size_t length;
        const char32_t c = decodeWtf8At(text, from, length);
        const std::size_t units = c >= 0x10000 ? 2 : 1;
        // Stops before from moves, so the next call decodes the same character again. A lead
        // surrogate is held back from the last slot even though it would fit.
        if (used + units > capacity || (used + 1 == capacity && isLeadSurrogate(c))) {
            break;
        }
        if (units == 2) {
            piece[used++] = static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            piece[used++] = static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            piece[used++] = static_cast<char16_t>(c);
        }
        from += length;
    }
    return used;
}

std::u16string utf16FromWtf8(std::string_view text) {
    // No sequence gives more units than it has bytes, and a lone surrogate's
    // three bytes give one: a piece as long as the text takes all of it.
    std::u16string out(text.size(), u'\0');
    std::size_t from = 0;
    out.resize(utf16PieceFromWtf8(text, from, out.data(), out.size()));
    return out;
}

void appendDisplayableUtf8(std::string& out, std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length;
        const char32_t c = decodeWtf8At(text, i, length);
        // Neither a surrogate nor a byte that starts no valid sequence is UTF-8.
        if (isLeadSurrogate(c) || isTrailSurrogate(c) || (c == replacementCharacter && length == 1)) {
            appendUtf8(out, replacementCharacter);
        } else {
            out.append(text.substr(i, length));
        }
        i += length;
    }
}
