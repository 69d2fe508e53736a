#pragma once

#include <string>
#include <string_view>

// Text from Windows is UTF-16 and may hold unpaired surrogates (they occur in
// real file names). The launcher keeps it as WTF-8: UTF-8 in which an unpaired
// surrogate is written in its generalised three-byte form, so that converting
// back gives exactly the units that came in.

// UTF-16 units to WTF-8; every input converts, unpaired surrogates included.
std::string wtf8FromUtf16(std::u16string_view units);

// WTF-8 back to UTF-16. A byte that starts no valid sequence becomes U+FFFD.
// A lead-surrogate sequence followed by a trail-surrogate sequence yields the
// two units, which together form the pair they encode.
std::u16string utf16FromWtf8(std::string_view text);

// WTF-8 to UTF-16 a piece at a time, into a buffer of the caller's, with no
// allocation: from text[from] on, as many whole characters as fit in
// capacity units. Returns the units written and leaves from after the last
// byte converted. No surrogate pair is cut between two pieces: a character
// of two units waits for the next piece when one unit is left, and so does a
// lead surrogate, which a trail surrogate may follow. A capacity of two units
// or more takes at least one character.
std::size_t utf16PieceFromWtf8(std::string_view text, std::size_t& from, char16_t* piece, std::size_t capacity);

// Decodes the sequence that starts at text[i]: the code point (a surrogate
// included) and its length in bytes. A byte that starts no valid sequence
// gives U+FFFD with length 1.
char32_t decodeWtf8At(std::string_view text, std::size_t i, std::size_t& length);

// Appends the text as valid UTF-8 for showing to a person: every surrogate
// sequence and every byte that starts no valid sequence becomes U+FFFD;
// everything else is kept as it is.
void appendDisplayableUtf8(std::string& out, std::string_view text);
