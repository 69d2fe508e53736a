// The C library functions that the launcher's exe supplies itself, since it
// links no C runtime: the compiler calls them for copies and clears of its
// own, and the standard library's header templates call them for strings.
// Plain byte loops: the launcher's strings are short, and a loop is exact
// for every length, alignment and overlap by construction.
//
// Built with -fno-builtin, so that the compiler never turns a loop back into
// a call of the function it is in; the footprint check reads the exe to make
// sure none of them calls anything. Nothing here includes a header that
// declares them: the tests compile this file once more with each name
// changed, and compare it with the C library's own.
#include <cstddef>
#include <cstdint>

extern "C" {

// Copies of strings and of structures by value.
void* memcpy(void* to, const void* from, std::size_t size) {
    auto* out = static_cast<unsigned char*>(to);
    const auto* in = static_cast<const unsigned char*>(from);
    for (std::size_t i = 0; i < size; ++i) {
        out[i] = in[i];
    }
    return to;
}

// Inserts and erases within one string, where source and target overlap:
// a target above the source is copied from the end, so that no byte is
// overwritten before it is read.
void* memmove(void* to, const void* from, std::size_t size) {
    auto* out = static_cast<unsigned char*>(to);
    const auto* in = static_cast<const unsigned char*>(from);
    if (reinterpret_cast<std::uintptr_t>(out) <= reinterpret_cast<std::uintptr_t>(in)) {
        for (std::size_t i = 0; i < size; ++i) {
            out[i] = in[i];
        }
    } else {
        for (std::size_t i = size; i > 0; --i) {
            out[i - 1] = in[i - 1];
        }
    }
    return to;
}

// Zeroed structures (STARTUPINFOW, PROCESS_INFORMATION) and filled strings.
void* memset(void* to, int value, std::size_t size) {
    auto* out = static_cast<unsigned char*>(to);
    const auto byte = static_cast<unsigned char>(value);
    for (std::size_t i = 0; i < size; ++i) {
        out[i] = byte;
    }
    return to;
}

// String comparisons: bytes compare as unsigned values, so that UTF-8 text
// orders by code point.
int memcmp(const void* left, const void* right, std::size_t size) {
    const auto* a = static_cast<const unsigned char*>(left);
    const auto* b = static_cast<const unsigned char*>(right);
    for (std::size_t i = 0; i < size; ++i) {
        if (a[i] != b[i]) {
            return a[i] < b[i] ? -1 : 1;
        }
    }
    return 0;
}

// Searches within strings.
void* memchr(const void* where, int value, std::size_t size) {
    const auto* in = static_cast<const unsigned char*>(where);
    const auto byte = static_cast<unsigned char>(value);
    for (std::size_t i = 0; i < size; ++i) {
        if (in[i] == byte) {
            return const_cast<unsigned char*>(in + i);
        }
    }
    return nullptr;
}

// The length of a string given as a C string (a literal, a format).
std::size_t strlen(const char* text) {
    std::size_t length = 0;
    while (text[length] != '\0') {
        ++length;
    }
    return length;
}

}  // extern "C"
