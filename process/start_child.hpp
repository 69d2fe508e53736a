#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.hpp"
#include "cmdline/cmdline.hpp"

// A standard stream as the platform names it: a HANDLE on Windows, a file
// descriptor on the host.
#ifdef _WIN32
using StreamHandle = void*;
#else
using StreamHandle = int;
#endif

// The handles the launcher was given at start.
StreamHandle standardOutput();
StreamHandle standardError();

// Starts the program named by entry 1 with the whole list as its arguments,
// the null device as its input and the given streams as its output and
// error, and returns as soon as the process exists, without waiting for it.
// On failure no process exists and everything opened for the attempt is
// closed again; the failure's message is one line.
std::optional<Failure> startChild(const ArgumentList& arguments, StreamHandle output, StreamHandle error);

// Switches off the system's error boxes (critical errors, faults, missing
// files) for the launcher and so for the child, which inherits the mode.
void setProcessErrorMode();

// Ends the process at once with the given status.
[[noreturn]] void exitProcess(int status);

// The executable check: finds the file that process creation is given for a
// path, trying the extensions of PATHEXT where the path needs one. Only the
// path itself is considered, never the current folder or PATH.
std::optional<Failure> resolveExecutable(const std::string& path, std::string& resolved);

// The extensions to try, from the value of PATHEXT: lower case, split at
// ";", empty items dropped, each with a leading full stop. Unset or empty
// gives .com, .exe, .bat, .cmd.
std::vector<std::string> executableExtensions(std::string_view pathext);

// The path in double quotes, readable and unambiguous: backslash and double
// quote escaped, printable characters (non-ASCII too) as they are, control
// characters as \a \b \f \n \r \t \v or \xHH, bytes that are not UTF-8 as
// \xHH, other characters that do not print as \uHHHH or \UHHHHHHHH.
std::string quotePath(std::string_view path);
