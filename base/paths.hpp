#pragma once

#include <string>
#include <string_view>

// Windows path rules that do not need Windows, so they can be checked anywhere.

// A path that names one place whatever the current drive and folder: a drive
// letter, a colon and a separator ("C:\", "c:/"), or two separators in front
// (a UNC path such as \\server\share, or \\?\...). "\x" and "C:x" are not.
bool isAbsoluteWindowsPath(std::string_view path);

// The form in which a path is handed to the file system, for the presence
// test and the start alike, so that both reach the same file. A path of 248
// bytes or more that starts with a drive letter, a colon and a separator
// becomes \\?\ followed by the path with every slash turned into a backslash
// and empty and "." segments dropped ("C:\" keeps its backslash), which
// reaches past the 260-unit limit. Such a path is taken literally by Windows,
// so one that holds a ".." segment, or a name ending in a dot or a blank
// (which a plain path would lose), is returned unchanged, as are shorter
// paths, relative paths and UNC paths. A path already in the \\?\ form gets
// its slashes turned into backslashes: there a slash is no separator, and the
// launcher's own suffixes use slashes.
std::string toExtendedLengthPath(std::string_view path);

// The form in which a program's path is given to process creation. A plain
// path is what Windows starts most reliably, and what the program then sees
// as its own path, so it is kept whenever it fits in MAX_PATH (at most 259
// UTF-16 units); a longer one takes the extended form above, where that names
// the same file. A path already in the \\?\ form gets backslashes only.
std::string toApplicationName(std::string_view path);
