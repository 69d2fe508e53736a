// The presence test, decided from the file system's answers.
#include "base/paths.hpp"
#include "base/system.hpp"
#include "base/wtf8.hpp"

namespace {

// The longest path, in UTF-16 units, that a Windows call takes: the system
// hands it on in its NT form, as a UNICODE_STRING, whose 16-bit lengths
// count bytes and hold its terminating NUL too.
constexpr std::size_t longestPath = 32766;
// The error Windows gives for a longer one: ERROR_FILENAME_EXCED_RANGE, its
// code for a name too long (STATUS_NAME_TOO_LONG).
constexpr unsigned long pathTooLong = 206;

Failure callFailure(const EntryAnswer& answer, const std::string& path) {
    return Failure{std::string(answer.failedCall) + " " + path + ": " + systemMessage(answer.error)};
}

std::optional<Failure> entryOrFailure(const EntryAnswer& answer, const std::string& path, bool& isDirectory) {
    if (answer.failedCall) {
        return callFailure(answer, path);
    }
    isDirectory = answer.isDirectory;
    return std::nullopt;
}

}  // namespace

std::optional<Failure> inspectPath(const std::string& path, bool& isDirectory) {
    const std::string probe = toExtendedLengthPath(path);
    // Absent, as on Windows, without asking: a system that cut the path
    // instead of refusing it (Wine wraps its length and keeps the first few
    // units) would answer for another entry, which may well be there.
    if (utf16FromWtf8(probe).size() > longestPath) {
        return callFailure({.failedCall = "GetFileAttributesEx", .error = pathTooLong}, path);
    }
    const EntryAnswer attributes = readAttributes(probe);
    if (!attributes.failedCall && !attributes.isReparsePoint) {
        if (!isAbsoluteWindowsPath(probe)) {
            if (const std::optional<unsigned long> error = fullPathError(probe)) {
                return callFailure({.failedCall = "GetFullPathName", .error = *error}, path);
            }
        }
        isDirectory = attributes.isDirectory;
        return std::nullopt;
    }
    if (attributes.failedCall && attributes.sharingViolation) {
        // A file opened without sharing (a page file, a running installer's
        // lock) still shows in its folder's listing.
        return entryOrFailure(searchEntry(probe), path, isDirectory);
    }
    // A reparse point, or an entry the attribute query could not read: open
    // it, following links, without asking for any access to its contents.
    return entryOrFailure(openEntry(probe), path, isDirectory);
}
