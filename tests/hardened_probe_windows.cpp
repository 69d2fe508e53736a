// A small program built with the launcher's mitigation flags and start-up
// pieces, which shows at run time what they do (tests/check_hardened_run.py):
//   hardened_probe cookie        the stack cookie it runs with, and where it is
//   hardened_probe overrun TEXT  copies TEXT into an 8-byte local, then "after"
//   hardened_probe icall         calls a function through a pointer, and
//                                shows where the target is
// Addresses are printed relative to the image base, which ASLR moves.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

extern "C" std::uintptr_t __stack_chk_guard;

namespace {

std::uintptr_t relative(const void* address) {
    return reinterpret_cast<std::uintptr_t>(address) - reinterpret_cast<std::uintptr_t>(GetModuleHandleW(nullptr));
}

__attribute__((noinline)) void overrun(const char* text) {
    char buffer[8];
    std::strcpy(buffer, text);
    std::printf("copied %s\n", buffer);
}

__attribute__((noinline)) int twice(int value) { return 2 * value; }

// The pointer is read at run time, so the call stays an indirect one.
int (*volatile target)(int) = twice;

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "cookie") == 0) {
        std::printf("cookie 0x%llx at 0x%llx\n", static_cast<unsigned long long>(__stack_chk_guard),
                    static_cast<unsigned long long>(relative(&__stack_chk_guard)));
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "overrun") == 0) {
        std::printf("before\n");
        std::fflush(stdout);
        overrun(argv[2]);
        std::printf("after\n");
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "icall") == 0) {
        const int result = target(21);
        std::printf("result %d from 0x%llx\n", result,
                    static_cast<unsigned long long>(relative(reinterpret_cast<const void*>(target))));
        return 0;
    }
    std::fprintf(stderr, "usage: hardened_probe cookie | overrun TEXT | icall\n");
    return 2;
}
