#pragma once

#include <string>
#include <string_view>

// The path in double quotes, readable and unambiguous: backslash and double
// quote escaped, printable characters (non-ASCII too) as they are, control
// characters as \a \b \f \n \r \t \v or \xHH, bytes that are not UTF-8 as
// \xHH, other characters that do not print as \uHHHH or \UHHHHHHHH.
std::string quotePath(std::string_view path);
