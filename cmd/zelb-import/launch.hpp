#pragma once

#include <optional>
#include <string>

#include "cmdline/cmdline.hpp"

// One probed executable path, built from an install folder and carried
// unchanged (mixed separators and all) into the child's arguments, the log
// and failure texts.
using CandidatePath = std::string;

// The import flag: always the application's first argument after its path.
inline constexpr char importFlag[] = "--zelb-import";

// Finds the installed application: the first candidate path with an entry in
// the file system, or nothing after writing one line per candidate missed.
std::optional<CandidatePath> findVelmarApp();

// The launcher from search to start. Ends the process with status 1 when no
// installation is found or the start fails; returns when the application's
// process exists, and the launcher should then end with status 0.
void runLauncher(ArgumentList ownArguments);
