#pragma once

// Stand-ins for every platform operation of the launcher's logic, so that the
// search, the log and the sequence run against a made-up machine.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/failure.hpp"
#include "base/system.hpp"
#include "cmdline/cmdline.hpp"
#include "diaglog/diaglog.hpp"

namespace fake {

// Thrown by the stand-in for ending the process, so a test can see the status.
struct ProcessExit {
    int status;
};

struct Machine {
    std::map<std::string, std::string> environment;
    std::map<std::string, bool> entries;  // path -> is a directory
    // Answers given instead, per call and path, for the paths that need them.
    std::map<std::string, EntryAnswer> attributeAnswers, searchAnswers, openAnswers;
    std::map<std::string, unsigned long> fullPathErrors;
    LocalTime clock{2026, 3, 4, 5, 6, 7};
    std::optional<Failure> startFailure;

    // What the launcher did, in order.
    // "env NAME", "probe PATH" (attributes), "search PATH", "open PATH", "full PATH"
    std::vector<std::string> calls;
    std::string standardError;
    std::vector<ArgumentList> starts;
};

// The machine the stand-ins answer from; reset before each test.
Machine& machine();
void reset();

}  // namespace fake
