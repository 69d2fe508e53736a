// The host stand-ins for the system questions. POSIX code only.
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/system.hpp"

std::string readEnvironmentVariable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

namespace {

EntryAnswer statAnswer(const char* call, int result, const struct stat& info) {
    if (result != 0) {
        return {.failedCall = call, .error = static_cast<unsigned long>(errno)};
    }
    return {.isDirectory = S_ISDIR(info.st_mode), .isReparsePoint = S_ISLNK(info.st_mode)};
}

}  // namespace

// A symbolic link shows as what Windows calls a reparse point, and opening
// an entry follows links, as on Windows.
EntryAnswer readAttributes(const std::string& path) {
    struct stat info;
    const int result = lstat(path.c_str(), &info);
    return statAnswer("lstat", result, info);
}

EntryAnswer searchEntry(const std::string& path) { return readAttributes(path); }

EntryAnswer openEntry(const std::string& path) {
    struct stat info;
    const int result = stat(path.c_str(), &info);
    return statAnswer("stat", result, info);
}

std::optional<unsigned long> fullPathError(const std::string&) { return std::nullopt; }

bool isAbsoluteFolder(std::string_view folder) { return !folder.empty() && folder[0] == '/'; }

std::string systemMessage(unsigned long code) { return std::strerror(static_cast<int>(code)); }
