// The C functions the launcher's exe carries itself (cmd/zelb-import/runtime.cpp),
// compiled here under names of their own beside the C library's, which is
// the oracle: for every length up to past a few words, every alignment of
// source and target, and for memmove every overlap in both directions, the
// whole buffer (the bytes around the target included) must come out as the
// C library leaves it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

extern "C" {
void* runtimeMemcpy(void* to, const void* from, std::size_t size);
void* runtimeMemmove(void* to, const void* from, std::size_t size);
void* runtimeMemset(void* to, int value, std::size_t size);
int runtimeMemcmp(const void* left, const void* right, std::size_t size);
void* runtimeMemchr(const void* where, int value, std::size_t size);
std::size_t runtimeStrlen(const char* text);
}

namespace {

using Bytes = std::vector<unsigned char>;

const std::size_t lengths[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65, 127, 300};

// Every byte value turns up, the ones above 0x7F among them.
Bytes pattern(std::size_t size, unsigned seed) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<unsigned char>(seed + 37 * i + (i >> 3));
    }
    return bytes;
}

int sign(int value) { return (value > 0) - (value < 0); }

TEST(RuntimeFunctions, CopyEveryLengthAndAlignment) {
    for (const std::size_t length : lengths) {
        for (std::size_t from = 0; from < 8; ++from) {
            for (std::size_t to = 0; to < 8; ++to) {
                SCOPED_TRACE(std::to_string(length) + " bytes from +" + std::to_string(from) + " to +" +
                             std::to_string(to));
                const Bytes source = pattern(length + 16, 3);
                Bytes got(length + 16, 0xEE);
                Bytes expected = got;
                EXPECT_EQ(runtimeMemcpy(got.data() + to, source.data() + from, length), got.data() + to);
                std::memcpy(expected.data() + to, source.data() + from, length);
                ASSERT_EQ(got, expected);
            }
        }
    }
}

TEST(RuntimeFunctions, MoveWithinOneBufferForEveryOverlap) {
    constexpr std::size_t size = 96;
    for (std::size_t length = 0; length <= 40; ++length) {
        for (std::size_t from = 0; from + length <= size; from += (length < 8 ? 1 : 3)) {
            for (std::size_t to = 0; to + length <= size; ++to) {
                Bytes got = pattern(size, 11);
                Bytes expected = got;
                ASSERT_EQ(runtimeMemmove(got.data() + to, got.data() + from, length), got.data() + to);
                std::memmove(expected.data() + to, expected.data() + from, length);
                ASSERT_EQ(got, expected) << length << " bytes from " << from << " to " << to;
            }
        }
    }
}

TEST(RuntimeFunctions, FillTakesTheValueAsAnUnsignedChar) {
    for (const int value : {0, 0x41, 0x7F, 0x80, 0xFF, 0x1C3, -1, -0x80}) {
        for (const std::size_t length : lengths) {
            for (std::size_t at = 0; at < 8; ++at) {
                Bytes got = pattern(length + 16, 5);
                Bytes expected = got;
                EXPECT_EQ(runtimeMemset(got.data() + at, value, length), got.data() + at);
                std::memset(expected.data() + at, value, length);
                ASSERT_EQ(got, expected) << "value " << value << ", " << length << " bytes at +" << at;
            }
        }
    }
}

// The sign of a comparison is that of the first differing byte, taken as
// unsigned; bytes past the length play no part.
TEST(RuntimeFunctions, CompareGivesTheSignOfTheFirstDifferenceAsUnsigned) {
    const unsigned char pairs[][2] = {{0x41, 0x42}, {0x42, 0x41}, {0x7F, 0x80}, {0x80, 0x7F}, {0x00, 0xFF}};
    for (const std::size_t length : lengths) {
        for (std::size_t at = 0; at < 4; ++at) {
            // The same bytes twice, the second copy at another alignment.
            const Bytes left = pattern(length + 8, 7);
            Bytes right(at, 0);
            right.insert(right.end(), left.begin(), left.end());
            EXPECT_EQ(runtimeMemcmp(left.data(), right.data() + at, length), 0) << length;
            for (std::size_t differs = 0; differs < length + 8; differs += (length < 20 ? 1 : 7)) {
                for (const auto& pair : pairs) {
                    Bytes a = left, b = right;
                    a[differs] = pair[0];
                    b[at + differs] = pair[1];
                    ASSERT_EQ(sign(runtimeMemcmp(a.data(), b.data() + at, length)),
                              sign(std::memcmp(a.data(), b.data() + at, length)))
                        << "bytes " << int{pair[0]} << " and " << int{pair[1]} << " at " << differs << " of " << length;
                }
            }
        }
    }
}

TEST(RuntimeFunctions, SearchFindsTheFirstByteWithinTheLength) {
    for (const std::size_t length : lengths) {
        for (std::size_t at = 0; at < 8; ++at) {
            const Bytes bytes = pattern(length + 16, 9);
            const unsigned char* start = bytes.data() + at;
            for (const int value : {0x00, 0x25, 0x80, 0xFF, 0x1A5, -1, static_cast<int>(bytes[at + length])}) {
                ASSERT_EQ(runtimeMemchr(start, value, length), std::memchr(start, value, length))
                    << "value " << value << " in " << length << " bytes at +" << at;
            }
        }
    }
}

TEST(RuntimeFunctions, LengthOfEveryStringAtEveryAlignment) {
    for (const std::size_t length : lengths) {
        for (std::size_t at = 0; at < 8; ++at) {
            Bytes bytes = pattern(length + 16, 13);
            for (unsigned char& byte : bytes) {
                byte = byte == 0 ? 0x80 : byte;
            }
            bytes[at + length] = 0;
            const char* text = reinterpret_cast<const char*>(bytes.data() + at);
            ASSERT_EQ(runtimeStrlen(text), std::strlen(text)) << length << " bytes at +" << at;
        }
    }
}

}  // namespace
