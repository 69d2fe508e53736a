// WTF-8 text, as the launcher holds it, to and from the wide strings of the
// Windows calls, for the tests of the Windows layer. Windows code only.
#pragma once
#include <string>

#include "base/wtf8.hpp"

inline std::wstring wide(const std::string& text) {
    const std::u16string units = utf16FromWtf8(text);
    return std::wstring(units.begin(), units.end());
}

inline std::string narrow(const std::wstring& text) { return wtf8FromUtf16(std::u16string(text.begin(), text.end())); }
