#pragma once

#include <string>
#include <string_view>
#include <vector>

// The child's environment, worked on as UTF-16 text, the form Windows keeps it in.
using EnvironmentEntries = std::vector<std::u16string_view>;

// The entries of an environment block: NUL-terminated entries ended by an
// empty one. The views point into the block.
EnvironmentEntries splitEnvironmentBlock(const char16_t* block);

// Merges entries by name, compared without regard to case as Windows
// compares them (their upper-case forms are equal): a later entry
// with a name already seen replaces the earlier entry's text at the earlier
// entry's position. A name is the text before the first "=", except that an
// entry beginning with "=" (the per-drive current folders, "=C:=C:\work")
// takes its name up to the next "=". Entries without "=" stay as they are.
EnvironmentEntries mergeEnvironment(const EnvironmentEntries& entries);

// Every entry followed by a NUL, then one more NUL.
std::u16string environmentBlock(const EnvironmentEntries& entries);
