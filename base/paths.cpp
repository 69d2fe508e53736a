#include "base/paths.hpp"

#include <vector>

#include "base/wtf8.hpp"

namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool hasDriveRoot(std::string_view path) {
    return path.size() >= 3 && isLetter(path[0]) && path[1] == ':' && isSeparator(path[2]);
}

bool beginsWithTwoSeparators(std::string_view path) {
    return path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1]);
}

bool isExtendedLength(std::string_view path) { return path.substr(0, 4) == "\\\\?\\"; }

// A name that a plain path would change: Windows drops trailing dots and
// blanks from names there, and takes them as they are in a \\?\ path.
bool endsInDotOrBlank(std::string_view segment) {
    return !segment.empty() && (segment.back() == '.' || segment.back() == ' ');
}

// Below this length Windows takes a plain path for any call, directory
// creation included (MAX_PATH less room for an 8.3 file name).
constexpr std::size_t longPathThreshold = 248;

// The longest path, in UTF-16 units before the terminating NUL, that every
// Windows call takes in plain form.
constexpr std::size_t maxPlainPath = 259;

}  // namespace

bool isAbsoluteWindowsPath(std::string_view path) { return hasDriveRoot(path) || beginsWithTwoSeparators(path); }

std::string toExtendedLengthPath(std::string_view path) {
    if (isExtendedLength(path)) {
        std::string out(path);
        for (char& c : out) {
            c = c == '/' ? '\\' : c;
        }
        return out;
    }
    if (path.size() < longPathThreshold || !hasDriveRoot(path)) {
        return std::string(path);
    }
    std::vector<std::string_view> segments;
    for (std::size_t start = 3; start <= path.size();) {
        std::size_t end = start;
        while (end < path.size() && !isSeparator(path[end])) {
            ++end;
        }
        const std::string_view segment = path.substr(start, end - start);
        if (segment == ".") {
            start = end + 1;
            continue;
        }
        if (segment == ".." || endsInDotOrBlank(segment)) {
            return std::string(path);
        }
        if (!segment.empty()) {
            segments.push_back(segment);
        }
        start = end + 1;
    }
    std::string out = "\\\\?\\";
    out.reserve(path.size() + 4);
    out.append(path.substr(0, 2));
    out += '\\';
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (i > 0) {
            out += '\\';
        }
        out.append(segments[i]);
    }
    return out;
}

std::string toApplicationName(std::string_view path) {
    if (!isExtendedLength(path) && utf16FromWtf8(path).size() <= maxPlainPath) {
        return std::string(path);
    }
    return toExtendedLengthPath(path);
}
