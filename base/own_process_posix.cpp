// The host build's own process: there are no error boxes to switch off.
// POSIX code only.
#include <cstdlib>

#include "base/own_process.hpp"

void setProcessErrorMode() {}

void exitProcess(int status) { std::exit(status); }

void* allocateMemory(std::size_t size) { return std::malloc(size); }

void releaseMemory(void* block) { std::free(block); }
