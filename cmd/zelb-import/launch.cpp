#include "cmd/zelb-import/launch.hpp"

#include <array>
#include <iterator>
#include <string_view>

#include "base/own_process.hpp"
#include "base/system.hpp"
#include "diaglog/diaglog.hpp"
#include "process/start_child.hpp"

namespace {

struct Candidate {
    std::string folder;
    std::string_view suffix;
};

}  // namespace

std::optional<CandidatePath> findVelmarApp() {
    // Every variable is read before any path is probed. In a 32-bit process
    // on 64-bit Windows, ProgramFiles names the 32-bit folder, the same as
    // ProgramFiles(x86); ProgramW6432 names the native one (and is unset on
    // 32-bit Windows), so both machine-wide folders are searched.
    std::string localAppData = readEnvironmentVariable("LOCALAPPDATA");
    std::string programW6432 = readEnvironmentVariable("ProgramW6432");
    std::string programFiles = readEnvironmentVariable("ProgramFiles");
    std::string programFilesX86 = readEnvironmentVariable("ProgramFiles(x86)");
    const std::array<Candidate, 3> candidates{{
        {std::move(localAppData), "/Programs/velmar-app/velmar-app.exe"},
        {programW6432.empty() ? std::move(programFiles) : std::move(programW6432), "/velmar-app/velmar-app.exe"},
        {std::move(programFilesX86), "/velmar-app/velmar-app.exe"},
    }};
    for (const Candidate& candidate : candidates) {
        CandidatePath path = candidate.folder + std::string(candidate.suffix);
        // A folder that is unset or relative would put the candidate under
        // the root of the current drive or the current folder, where anyone
        // may be able to plant a program: such a candidate is never probed.
        if (isAbsoluteFolder(candidate.folder) && isPresent(path)) {
            return path;
        }
        logLine("velmar-app not found in path %s", {path});
    }
    return std::nullopt;
}

void runLauncher(ArgumentList ownArguments) {
    std::optional<CandidatePath> executable = findVelmarApp();
    if (!executable) {
        logFatal("Cannot find velmar-app installation! You must install velmar-app first");
    }
    ArgumentList childArguments;
    childArguments.reserve(ownArguments.size() + 1);
    childArguments.push_back(std::move(*executable));
    childArguments.emplace_back(importFlag);
    // A command line of blanks only gives no entries at all, not even the
    // program name: there is then nothing to forward.
    if (!ownArguments.empty()) {
        childArguments.insert(childArguments.end(), std::make_move_iterator(ownArguments.begin() + 1),
                              std::make_move_iterator(ownArguments.end()));
    }
    if (auto failure = startChild(childArguments, standardOutput(), standardError())) {
        logLine("Command finished with error: %s", {*failure});
        exitProcess(1);
    }
}
