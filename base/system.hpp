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
// It decides from the answers of the file-system calls below; a path longer
// than any of them takes is absent without a call, with the answer Windows
// gives for it to the first.
std::optional<Failure> inspectPath(const std::string& path, bool& isDirectory);

inline bool isPresent(const std::string& path) {
    bool isDirectory;
    return !inspectPath(path, isDirectory);
}

// Whether a folder names one place whatever the current drive and folder.
bool isAbsoluteFolder(std::string_view folder);

// The system's one-line text for an error code.
std::string systemMessage(unsigned long code);

// What one file-system question answered about an entry.
struct EntryAnswer {
    const char* failedCall = nullptr;  // the call that failed; none when the entry was read
    unsigned long error = 0;           // its error code
    bool sharingViolation = false;     // the error is that another handle holds the entry unshared
    bool isDirectory = false;
    bool isReparsePoint = false;  // a link or junction, not followed
};

// The entry's attributes, without opening it (GetFileAttributesExW).
EntryAnswer readAttributes(const std::string& path);
// The entry as its folder's listing shows it (FindFirstFileW).
EntryAnswer searchEntry(const std::string& path);
// The entry reached by opening it with no access rights, links followed
// (CreateFileW, GetFileInformationByHandle).
EntryAnswer openEntry(const std::string& path);
// Whether a path that is not absolute has a full form (GetFullPathNameW):
// its error code, or nothing.
std::optional<unsigned long> fullPathError(const std::string& path);
