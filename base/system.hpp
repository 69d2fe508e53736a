#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/failure.hpp"

// The launcher's few questions to the operating system about its environment
// and the file system. Each platform supplies them in its own file; the tests
// of the portable logic link stand-ins instead.

// The value of an environment variable; an unset variable reads as "".
std::string readEnvironmentVariable(const char* name);

// Presence test: succeeds when the file system has an entry of any kind at
// the path, following symbolic links, and tells whether it is a directory. A
// failure names the failing call and the path, with the system's message.
std::optional<Failure> inspectPath(const std::string& path, bool& isDirectory);

inline bool isPresent(const std::string& path) {
    bool isDirectory;
    return !inspectPath(path, isDirectory);
}

// Whether a folder names one place whatever the current drive and folder.
bool isAbsoluteFolder(std::string_view folder);

// The system's one-line text for an error code.
std::string systemMessage(unsigned long code);
