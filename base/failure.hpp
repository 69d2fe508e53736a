#pragma once

#include <string>

// The outcome of a failed operation that can be reported: one line of text.
// Operations return std::optional<Failure>, empty on success, and callers
// test it at once; nothing in the launcher throws.
struct Failure {
    std::string message;
};
