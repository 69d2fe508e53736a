#include "process/environment.hpp"

#include <unordered_map>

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
    EnvironmentEntries merged;
    merged.reserve(entries.size());
    std::unordered_map<std::u16string, std::size_t> positions;
    positions.reserve(entries.size());
    for (const std::u16string_view entry : entries) {
        const std::size_t length = nameLength(entry);
        if (length == std::u16string_view::npos) {
            merged.push_back(entry);
            continue;
        }
        const auto [position, isNew] = positions.try_emplace(upperCase(entry.substr(0, length)), merged.size());
        if (isNew) {
            merged.push_back(entry);
        } else {
            merged[position->second] = entry;
        }
    }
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
