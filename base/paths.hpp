#pragma once

#include <string>
#include <string_view>

// Windows path rules that do not need Windows, so they can be checked anywhere.

// A path that names one place whatever the current drive and folder: a drive
// letter, a colon and a separator ("C:\", "c:/"), or two separators in front
// (a UNC path such as \\server\share, or \\?\...). "\x" and "C:x" are not.
bool isAbsoluteWindowsPath(std::string_view path);

// The form in which a long path reaches the file system past the 260-unit
// limit. A path of 248 bytes or more that starts with a drive letter, a colon
// and a separator becomes \\?\ followed by the path with every slash turned
// into a backslash and empty and "." segments dropped ("C:\" keeps its
// backslash). Such a path is taken literally by Windows, so one that holds a
// ".." segment is returned unchanged, as are shorter paths, relative paths and
// paths that begin with two separators (UNC paths, and paths already in the
// extended-length form).
std::string toExtendedLengthPath(std::string_view path);
