// The user guide, docs/usage.md, as the Windows tests that check it read it:
// the file beside the launcher, as the release zip and the test kit have it
// (the build copies it there), and its checked samples. A sample is the
// indented block after a marker "<!-- checked KIND: NAME -->"; the kind says
// which program checks it: "sample" usage_tests, "fault sample" fault_tests,
// whose failures only its forced calls bring about. Windows code only.
#pragma once

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "tests/platform/launcher_fixture.hpp"

namespace e2e {

inline std::wstring guidePath() { return folderOf(ownFolder()) + L"\\usage.md"; }

inline const std::string& guide() {
    static const std::string text = readFile(guidePath());
    return text;
}

inline std::string sampleMarker(const std::string& kind) { return "<!-- checked " + kind + ": "; }

// The names of the guide's checked samples of the kind, in order.
inline std::vector<std::string> guideSampleNames(const std::string& kind) {
    const std::string marker = sampleMarker(kind);
    std::vector<std::string> names;
    for (std::size_t at = guide().find(marker); at != std::string::npos; at = guide().find(marker, at + 1)) {
        const std::size_t from = at + marker.size();
        names.push_back(guide().substr(from, guide().find(" -->", from) - from));
    }
    return names;
}

// Each of the guide's samples of the kind is one of the names a test
// checks: a sample marked as checked but checked by nothing fails.
inline void expectEverySampleChecked(const std::string& kind, const std::vector<std::string>& checked) {
    for (const std::string& name : guideSampleNames(kind)) {
        EXPECT_TRUE(std::find(checked.begin(), checked.end(), name) != checked.end())
            << "the guide's " << kind << " \"" << name << "\" has no case here";
    }
}

// The sample of the kind and name without its indentation, each line ended
// by a line feed.
inline std::string guideSample(const std::string& kind, const std::string& name) {
    const std::size_t marker = guide().find(sampleMarker(kind) + name + " -->");
    if (marker == std::string::npos) {
        ADD_FAILURE() << "no checked " << kind << " " << name << " in " << utf8(guidePath());
        return "";
    }
    std::string sample;
    std::size_t start = guide().find('\n', marker) + 1;
    while (guide().compare(start, 1, "\n") == 0) {
        ++start;
    }
    for (std::size_t stop; guide().compare(start, 4, "    ") == 0; start = stop + 1) {
        stop = guide().find('\n', start);
        sample += guide().substr(start + 4, stop - start - 4) + "\n";
    }
    return sample;
}

// Each occurrence of a text replaced by its counterpart, in one pass: the
// first text of the list that occurs at a place is the one replaced.
inline std::string replaced(const std::string& text,
                            const std::vector<std::pair<std::string, std::string>>& replacements) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        bool found = false;
        for (const auto& [from, to] : replacements) {
            if (text.compare(i, from.size(), from) == 0) {
                out += to;
                i += from.size();
                found = true;
                break;
            }
        }
        if (!found) {
            out += text[i++];
        }
    }
    return out;
}

// The text with the stamp of each stamped line made the same, so that two
// texts are equal when they differ only in their stamps, and an unstamped
// line still differs from a stamped one.
inline std::string stampsMarked(const std::string& text) {
    std::string out;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = text.substr(start, end - start);
        out += (isStamped(line) ? "[stamp] " + line.substr(20) : line) + "\n";
    }
    return out + text.substr(start);
}

}  // namespace e2e
