// The launcher is built without exceptions. The standard library's allocation
// and range checks would still throw, and their throw pulls the unwinder and a
// symbol demangler, most of the exe's size, into the program. Here they end the
// process with the failure status instead, as an exception nobody catches would;
// memory running out says so in one line first.
#include "base/own_process.hpp"
#include "diaglog/diaglog.hpp"

// libstdc++ routes its checks through these, and lets a program built without
// exceptions supply its own.
namespace std {
void __throw_bad_alloc() { logOutOfMemory(); }
void __throw_bad_array_new_length() { logOutOfMemory(); }
void __throw_length_error(const char*) { exitProcess(1); }
void __throw_logic_error(const char*) { exitProcess(1); }
void __throw_out_of_range_fmt(const char*, ...) { exitProcess(1); }
}  // namespace std
