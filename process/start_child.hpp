#pragma once

#include <optional>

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
