#pragma once

// The fuzz targets' own model of UTF-8, UTF-16 and WTF-8, written from the
// Unicode standard's definitions and not from the launcher's code, so that
// the two do not share a mistake:
// - the byte sequences are the rows of the standard's table of well-formed
//   UTF-8 byte sequences (Table 3-7), plus the one row WTF-8 adds for lone
//   surrogates;
// - the surrogate pairs follow the definition of UTF-16.
// No shifts or masks: within a row the code points follow the byte
// sequences in order, so a code point's sequence is its offset in the row
// written in the mixed radix of the row's byte ranges.

#include <cstddef>
#include <string>
#include <string_view>

namespace fuzzcheck {

struct ByteRange {
    unsigned char low;
    unsigned char high;
};

struct Row {
    char32_t first;  // the row's code points, first to last
    char32_t last;
    std::size_t length;  // bytes in each sequence
    ByteRange bytes[4];  // the range of each byte
    bool surrogates;     // WTF-8's generalised form: not UTF-8
};

inline constexpr Row rows[] = {
    {0x0000, 0x007F, 1, {{0x00, 0x7F}}, false},
    {0x0080, 0x07FF, 2, {{0xC2, 0xDF}, {0x80, 0xBF}}, false},
    {0x0800, 0x0FFF, 3, {{0xE0, 0xE0}, {0xA0, 0xBF}, {0x80, 0xBF}}, false},
    {0x1000, 0xCFFF, 3, {{0xE1, 0xEC}, {0x80, 0xBF}, {0x80, 0xBF}}, false},
    {0xD000, 0xD7FF, 3, {{0xED, 0xED}, {0x80, 0x9F}, {0x80, 0xBF}}, false},
    {0xD800, 0xDFFF, 3, {{0xED, 0xED}, {0xA0, 0xBF}, {0x80, 0xBF}}, true},
    {0xE000, 0xFFFF, 3, {{0xEE, 0xEF}, {0x80, 0xBF}, {0x80, 0xBF}}, false},
    {0x10000, 0x3FFFF, 4, {{0xF0, 0xF0}, {0x90, 0xBF}, {0x80, 0xBF}, {0x80, 0xBF}}, false},
    {0x40000, 0xFFFFF, 4, {{0xF1, 0xF3}, {0x80, 0xBF}, {0x80, 0xBF}, {0x80, 0xBF}}, false},
    {0x100000, 0x10FFFF, 4, {{0xF4, 0xF4}, {0x80, 0x8F}, {0x80, 0xBF}, {0x80, 0xBF}}, false},
};

inline constexpr char32_t radix(const ByteRange& range) { return range.high - range.low + 1u; }

// Each row has exactly one byte sequence per code point, and the rows cover
// U+0000 to U+10FFFF without a gap: a check of the table as transcribed.
constexpr bool tableIsWhole() {
    char32_t next = 0;
    for (const Row& row : rows) {
        char32_t sequences = 1;
        for (std::size_t k = 0; k < row.length; ++k) {
            sequences *= radix(row.bytes[k]);
        }
        if (row.first != next || row.last - row.first + 1 != sequences) {
            return false;
        }
        next = row.last + 1;
    }
    return next == 0x110000;
}
static_assert(tableIsWhole());

// The row the bytes at text[i] form a sequence of, and the code point they
// stand for; nothing when they form none.
inline const Row* matchAt(std::string_view text, std::size_t i, char32_t& c) {
    for (const Row& row : rows) {
        if (text.size() - i < row.length) {
            continue;
        }
        char32_t offset = 0;
        bool fits = true;
        for (std::size_t k = 0; k < row.length && fits; ++k) {
            const auto b = static_cast<unsigned char>(text[i + k]);
            fits = b >= row.bytes[k].low && b <= row.bytes[k].high;
            offset = offset * radix(row.bytes[k]) + (b - row.bytes[k].low);
        }
        if (fits) {
            c = row.first + offset;
            return &row;
        }
    }
    return nullptr;
}

// The sequence of a code point up to U+10FFFF, a surrogate in its WTF-8 form.
inline std::string encode(char32_t c) {
    for (const Row& row : rows) {
        if (c < row.first || c > row.last) {
            continue;
        }
        std::string out(row.length, '\0');
        char32_t offset = c - row.first;
        for (std::size_t k = row.length; k-- > 0;) {
            out[k] = static_cast<char>(row.bytes[k].low + offset % radix(row.bytes[k]));
            offset /= radix(row.bytes[k]);
        }
        return out;
    }
    return {};
}

constexpr char32_t replacement = 0xFFFD;

// ---- what the launcher's conversions must give ----

// UTF-16 as WTF-8: a lead surrogate (D800-DBFF) followed by a trail surrogate
// (DC00-DFFF) is the pair of code point 10000 + (lead - D800) * 400 +
// (trail - DC00); any other unit, a lone surrogate too, is its own code point.
inline std::string expectedWtf8(std::u16string_view units) {
    const auto isLead = [](char32_t u) { return u >= 0xD800 && u <= 0xDBFF; };
    const auto isTrail = [](char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; };
    std::string out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        if (i + 1 < units.size() && isLead(units[i]) && isTrail(units[i + 1])) {
            out += encode(0x10000 + (units[i] - 0xD800u) * 0x400 + (units[i + 1] - 0xDC00u));
            ++i;
        } else {
            out += encode(units[i]);
        }
    }
    return out;
}

// Calls piece(row, c, bytes) for each sequence of the text in turn; a byte
// that starts none comes alone, with no row, as U+FFFD.
template <typename Piece>
void forEachSequence(std::string_view text, Piece piece) {
    for (std::size_t i = 0; i < text.size();) {
        char32_t c = replacement;
        const Row* row = matchAt(text, i, c);
        const std::size_t length = row ? row->length : 1;
        piece(row, c, text.substr(i, length));
        i += length;
    }
}

// Bytes as UTF-16: each sequence of a row, a surrogate's too, is its code
// point (as a pair above U+FFFF); each byte that starts none is U+FFFD.
inline std::u16string expectedUtf16(std::string_view text) {
    std::u16string out;
    forEachSequence(text, [&](const Row*, char32_t c, std::string_view) {
        if (c >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + (c - 0x10000) / 0x400);
            out += static_cast<char16_t>(0xDC00 + (c - 0x10000) % 0x400);
        } else {
            out += static_cast<char16_t>(c);
        }
    });
    return out;
}

// Bytes as displayable UTF-8: each well-formed sequence kept byte for byte;
// each surrogate's sequence, and each byte that starts no sequence, U+FFFD.
inline std::string expectedDisplayable(std::string_view text) {
    std::string out;
    forEachSequence(text, [&](const Row* row, char32_t, std::string_view bytes) {
        out += row && !row->surrogates ? std::string(bytes) : encode(replacement);
    });
    return out;
}

// ---- UTF-8 ----

// Decodes the well-formed sequence at text[i] and moves i past it; false
// when there is none (a surrogate's is none).
inline bool decodeUtf8(std::string_view text, std::size_t& i, char32_t& c) {
    const Row* row = matchAt(text, i, c);
    if (row == nullptr || row->surrogates) {
        return false;
    }
    i += row->length;
    return true;
}

inline bool isValidUtf8(std::string_view text) {
    bool valid = true;
    forEachSequence(text,
                    [&](const Row* row, char32_t, std::string_view) { valid = valid && row && !row->surrogates; });
    return valid;
}

// Appends a code point that is no surrogate and at most U+10FFFF.
inline void appendUtf8(std::string& out, char32_t c) { out += encode(c); }

}  // namespace fuzzcheck
