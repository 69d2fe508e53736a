#pragma once

// What the launcher does to its own process as a whole. Each platform
// supplies these in its own file.

// Switches off the system's error boxes (critical errors, faults, missing
// files) for the launcher and so for the child, which inherits the mode.
void setProcessErrorMode();

// Ends the process at once with the given status.
[[noreturn]] void exitProcess(int status);
