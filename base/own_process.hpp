#pragma once

#include <cstddef>

// What the launcher does to its own process as a whole. Each platform
// supplies these in its own file.

// Switches off the system's error boxes (critical errors, faults, missing
// files) for the launcher and so for the child, which inherits the mode.
void setProcessErrorMode();

// Ends the process at once with the given status.
[[noreturn]] void exitProcess(int status);

// A block of memory for the launcher's own allocations, or nothing when none
// is left; and its release (nothing is released for no block).
void* allocateMemory(std::size_t size);
void releaseMemory(void* block);
