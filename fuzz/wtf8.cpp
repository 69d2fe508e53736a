// WTF-8 must carry every sequence of UTF-16 units, unpaired surrogates
// included, there and back unchanged; and any bytes at all must convert to
// UTF-16 and to displayable text without fault, the latter as valid UTF-8.
// Text that is valid UTF-8 already comes through both unchanged. Each
// conversion's result must also equal, byte for byte and unit for unit, what
// the fuzz targets' own model of the encodings gives (fuzz/utf8_check.hpp).

#include "base/wtf8.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/utf8_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::u16string units(size / 2, u'\0');
    for (std::size_t k = 0; k < units.size(); ++k) {
        units[k] = static_cast<char16_t>(data[2 * k] | data[2 * k + 1] << 8);
    }
    const std::string encoded = wtf8FromUtf16(units);
    if (encoded != fuzzcheck::expectedWtf8(units) || utf16FromWtf8(encoded) != units) {
        __builtin_trap();
    }

    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const bool utf8 = fuzzcheck::isValidUtf8(bytes);
    const std::u16string fromBytes = utf16FromWtf8(bytes);
    if (fromBytes != fuzzcheck::expectedUtf16(bytes)) {
        __builtin_trap();
    }
    if (utf8 && wtf8FromUtf16(fromBytes) != bytes) {
        __builtin_trap();
    }
    std::string shown = "kept ";
    appendDisplayableUtf8(shown, bytes);
    if (!fuzzcheck::isValidUtf8(shown) || shown != "kept " + fuzzcheck::expectedDisplayable(bytes)) {
        __builtin_trap();
    }
    // Text that is UTF-8 already is shown as it is, after what was there.
    if (utf8 && shown != "kept " + std::string(bytes)) {
        __builtin_trap();
    }
    return 0;
}
