// The host build's case mapping: the C library's Unicode tables (the
// C.UTF-8 locale), one unit at a time, as Windows maps. POSIX code only.
#include <locale.h>
#include <wctype.h>

#include "base/letter_case.hpp"

namespace {

template <typename Map>
std::u16string mapCase(std::u16string_view text, Map map) {
    static const locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    std::u16string out(text);
    if (unicode != nullptr) {
        for (char16_t& unit : out) {
            // Surrogates map to themselves, as a unit of their own.
            const wint_t mapped = map(static_cast<wint_t>(unit), unicode);
            unit = mapped <= 0xFFFF ? static_cast<char16_t>(mapped) : unit;
        }
    }
    return out;
}

}  // namespace

std::u16string upperCase(std::u16string_view text) { return mapCase(text, towupper_l); }
std::u16string lowerCase(std::u16string_view text) { return mapCase(text, towlower_l); }
