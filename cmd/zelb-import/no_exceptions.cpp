// The launcher is built without exceptions. The standard library's allocation
// and range checks would still throw, and their throw pulls the unwinder and a
// symbol demangler, most of the exe's size, into the program. Here they end the
// process with the failure status instead, as an exception nobody catches would;
// memory running out says so in one line first.
#include <cstddef>
#include <string>

#include "base/own_process.hpp"
#include "diaglog/diaglog.hpp"

#if defined(_LIBCPP_VERSION)
// libc++ (the ARM64 build) reports a failed allocation through the first,
// its other checks through the second, which a program may replace, and a
// few through abort.
_LIBCPP_BEGIN_NAMESPACE_STD
void __throw_bad_alloc() { logOutOfMemory(); }
void __libcpp_verbose_abort(const char*, ...) { exitProcess(1); }
_LIBCPP_END_NAMESPACE_STD
extern "C" void abort() { exitProcess(1); }

// libc++ declares the members of std::string that its library compiles as
// instantiated there; the exe links no library, so they are made here, once.
template class std::basic_string<char>;
template std::string std::operator+(const char*, const std::string&);
#else
// libstdc++ routes its checks through these, and lets a program built without
// exceptions supply its own.
namespace std {
void __throw_bad_alloc() { logOutOfMemory(); }
void __throw_bad_array_new_length() { logOutOfMemory(); }
void __throw_length_error(const char*) { exitProcess(1); }
void __throw_logic_error(const char*) { exitProcess(1); }
void __throw_out_of_range_fmt(const char*, ...) { exitProcess(1); }
}  // namespace std
#endif
