#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.hpp"

// The executable check: finds the file that process creation is given for a
// path, trying the extensions of PATHEXT where the path needs one. Only the
// path itself is considered, never the current folder or PATH.
std::optional<Failure> resolveExecutable(const std::string& path, std::string& resolved);

// The extensions to try, from the value of PATHEXT: lower case, split at
// ";", empty items dropped, each with a leading full stop. Unset or empty
// gives .com, .exe, .bat, .cmd.
std::vector<std::string> executableExtensions(std::string_view pathext);
