/*
 * Turns the path of a program into the name of a file that is there, for process creation to use.
 * resolveExecutable reads PATHEXT, has executableExtensions split it, and takes the first name
 * that checkFile passes: the path itself if it has an extension or PATHEXT names none, then the
 * path with each extension added in order. The result is written only on success.
 */
#include "process/resolve_executable.hpp"

#include "base/letter_case.hpp"
#include "base/system.hpp"
#include "base/wtf8.hpp"
#include "process/quote_path.hpp"

namespace {

// A program must be a file that is there; a directory cannot be run.
std::optional<Failure> checkFile(const std::string& path) {
    bool isDirectory;
    if (auto failure = inspectPath(path, isDirectory)) {
        return failure;
    }
    if (isDirectory) {
        return Failure{"permission denied"};
    }
    return std::nullopt;
}

// The dot must come after the last separator: in C:\a.b\app it is at 4 and the separator at 6, so
// there is no extension.
bool hasExtension(std::string_view path) {
    const std::size_t dot = path.rfind('.');
    const std::size_t separator = path.find_last_of(":\\/");
    return dot != std::string_view::npos && (separator == std::string_view::npos || dot > separator);
}

Failure execFailure(const std::string& path, std::string_view reason) {
    return Failure{"exec: " + quotePath(path) + ": " + std::string(reason)};
}

}  // namespace

std::vector<std::string> executableExtensions(std::string_view pathext) {
    if (pathext.empty()) {
        return {".com", ".exe", ".bat", ".cmd"};
    }
    std::vector<std::string> extensions;
    std::size_t start = 0;
    while (start <= pathext.size()) {
        std::size_t end = pathext.find(';', start);
        if (end == std::string_view::npos) {
            end = pathext.size();
        }
        if (end > start) {
            std::string item = pathext[start] == '.' ? "" : ".";
            item += wtf8FromUtf16(lowerCase(utf16FromWtf8(pathext.substr(start, end - start))));
            extensions.push_back(std::move(item));
        }
        start = end + 1;
    }
    return extensions;
}

std::optional<Failure> resolveExecutable(const std::string& path, std::string& resolved) {
    const std::vector<std::string> extensions = executableExtensions(readEnvironmentVariable("PATHEXT"));
    // A PATHEXT of ";" leads here. Only in this case does the reason found by checkFile reach the
    // caller.
    if (extensions.empty()) {
        if (auto failure = checkFile(path)) {
            return execFailure(path, failure->message);
        }
        resolved = path;
        return std::nullopt;
    }
    // If app.exe fails the check, the loop below still tries app.exe.com and so on.
    if (hasExtension(path) && !checkFile(path)) {
        resolved = path;
        return std::nullopt;
    }
    for (const std::string& extension : extensions) {
        std::string candidate = path + extension;
        if (!checkFile(candidate)) {
            resolved = std::move(candidate);
            return std::nullopt;
        }
    }
    return execFailure(path, "file does not exist");
}
