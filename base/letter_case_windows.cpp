// Case mapping by kernel32, in the invariant locale. Windows code only.
#include <windows.h>

#include "base/letter_case.hpp"

namespace {

// Without LCMAP_LINGUISTIC_CASING the mapping is unit for unit, so the result
// has the length of the text; should the call fail, the text stays as it is.
std::u16string mapCase(std::u16string_view text, DWORD flags) {
    std::u16string out(text);
    if (!text.empty()) {
        LCMapStringEx(LOCALE_NAME_INVARIANT, flags, reinterpret_cast<const wchar_t*>(text.data()),
                      static_cast<int>(text.size()), reinterpret_cast<wchar_t*>(out.data()),
                      static_cast<int>(out.size()), nullptr, nullptr, 0);
    }
    return out;
}

}  // namespace

std::u16string upperCase(std::u16string_view text) { return mapCase(text, LCMAP_UPPERCASE); }
std::u16string lowerCase(std::u16string_view text) { return mapCase(text, LCMAP_LOWERCASE); }
