#pragma once

#include <string>
#include <string_view>

// The system's own case mapping, one UTF-16 unit at a time over the whole
// Basic Multilingual Plane, as Windows compares environment names: two names
// are the same name when their upper-case forms are equal. Each platform
// supplies these in its own file.

std::u16string upperCase(std::u16string_view text);
std::u16string lowerCase(std::u16string_view text);
