// Splitting any bytes as a command line must not fault, and a list of
// arguments must come back unchanged from its joined command line: both the
// list the bytes split into and a list built from the bytes without NUL.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "cmdline/cmdline.hpp"

namespace {

// Cuts the bytes into entries at each 0x01 byte. NUL cannot occur in a
// command line, so those bytes are left out.
ArgumentList listFromBytes(std::string_view bytes) {
    ArgumentList list(1);
    for (const char c : bytes) {
        if (c == '\x01') {
            list.emplace_back();
        } else if (c != '\0') {
            list.back() += c;
        }
    }
    return list;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // Whatever a line splits into is a list that its own line gives back.
    const ArgumentList split = splitCommandLine(bytes);
    if (splitCommandLine(joinCommandLine(split)) != split) {
        __builtin_trap();
    }

    const ArgumentList list = listFromBytes(bytes);
    if (splitCommandLine(joinCommandLine(list)) != list) {
        __builtin_trap();
    }
    return 0;
}
