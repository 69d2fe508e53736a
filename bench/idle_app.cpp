// The application started in the launch benchmarks: a kernel32-only program
// that ends at once, so that what is timed is the starting, not the running.
#include <windows.h>

extern "C" void __stdcall idleEntry() { ExitProcess(0); }
