// The host build's own process: there are no error boxes to switch off.
// POSIX code only.
#include <cstdlib>

#include "base/own_process.hpp"

void setProcessErrorMode() {}

void exitProcess(int status) { std::exit(status); }
