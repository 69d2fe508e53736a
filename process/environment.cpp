#include "process/environment.hpp"

#include <algorithm>

#include "base/letter_case.hpp"

namespace {

// The name part of an entry, or npos when it has none.
std::size_t nameLength(std::u16string_view entry) {
    const std::size_t from = (!entry.empty() && entry[0] == u'=') ? 1 : 0;
    return entry.find(u'=', from);
}

}  // namespace

EnvironmentEntries splitEnvironmentBlock(const char16_t* block) {
    EnvironmentEntries entries;
    while (*block != u'\0') {
        const std::u16string_view entry(block);
        entries.push_back(entry);
        block += entry.size() + 1;
    }
    return entries;
}

EnvironmentEntries mergeEnvironment(const EnvironmentEntries& entries) {
    // The positions of the named entries sorted by name, and by position
    // within a name: each run of one name keeps the first entry's position
    // and takes the last entry's text. Sorting needs nothing beyond the
    // headers, where a hash map would pull the standard library's compiled
    // rehash policy into the exe.
    std::vector<std::u16string> names(entries.size());
    std::vector<std::size_t> named;
    named.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (const std::size_t length = nameLength(entries[i]); length != std::u16string_view::npos) {
            names[i] = upperCase(entries[i].substr(0, length));
            named.push_back(i);
        }
    }
    std::sort(named.begin(), named.end(), [&](std::size_t a, std::size_t b) {
        const int order = names[a].compare(names[b]);
        return order != 0 ? order < 0 : a < b;
    });

    EnvironmentEntries merged(entries);
    std::vector<bool> replaced(entries.size());
    for (std::size_t first = 0, last = 0; first < named.size(); first = last) {
        while (last < named.size() && names[named[last]] == names[named[first]]) {
            ++last;
        }
        merged[named[first]] = entries[named[last - 1]];
        for (std::size_t later = first + 1; later < last; ++later) {
            replaced[named[later]] = true;
        }
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < merged.size(); ++i) {
        if (!replaced[i]) {
            merged[kept++] = merged[i];
        }
    }
    merged.resize(kept);
    return merged;
}

std::u16string environmentBlock(const EnvironmentEntries& entries) {
    std::size_t size = 1;
    for (const std::u16string_view entry : entries) {
        size += entry.size() + 1;
    }
    std::u16string block;
    block.reserve(size);
    for (const std::u16string_view entry : entries) {
        block += entry;
        block += u'\0';
    }
    block += u'\0';
    if (entries.empty()) {
        block += u'\0';  // an empty block is still two NULs
    }
    return block;
}
