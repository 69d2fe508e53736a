// The presence test, decided from the file system's answers.
#include "base/paths.hpp"
#include "base/system.hpp"

namespace {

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
