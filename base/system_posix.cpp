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

std::optional<Failure> inspectPath(const std::string& path, bool& isDirectory) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        return Failure{"stat " + path + ": " + systemMessage(static_cast<unsigned long>(errno))};
    }
    isDirectory = S_ISDIR(info.st_mode);
    return std::nullopt;
}

bool isAbsoluteFolder(std::string_view folder) { return !folder.empty() && folder[0] == '/'; }

std::string systemMessage(unsigned long code) { return std::strerror(static_cast<int>(code)); }
