// A small program built as the launcher is built (mitigation flags, start-up
// pieces, no C runtime), which shows at run time what the mitigations do
// (tests/exe/check_hardened_run.py):
//   hardened_probe cookie        the stack cookie it runs with, and where it is
//   hardened_probe counter       the performance counter, which the entry
//                                mixes into a cookie it makes itself
//   hardened_probe overrun TEXT  copies TEXT into an 8-byte local, then "after"
//   hardened_probe icall         calls a function through a pointer, and
//                                shows where the target is
//   hardened_probe return        (ARM64) overwrites its own saved return
//                                address with another function's, then returns
// Addresses are printed relative to the image base, which ASLR moves. Like
// the launcher it has kernel32 only: it reads its own command line and
// writes with WriteFile.
#include <windows.h>

#include <cstdint>

extern "C" std::uintptr_t __stack_chk_guard;

namespace {

void write(const char* text) {
    DWORD length = 0;
    while (text[length] != '\0') {
        ++length;
    }
    DWORD written;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, length, &written, nullptr);
}

void writeHex(std::uint64_t value) {
    char digits[20] = "0x";
    int n = 2;
    bool started = false;
    for (int shift = 60; shift >= 0; shift -= 4) {
        const unsigned digit = (value >> shift) & 0xF;
        if (digit != 0 || started || shift == 0) {
            digits[n++] = "0123456789abcdef"[digit];
            started = true;
        }
    }
    digits[n] = '\0';
    write(digits);
}

std::uint64_t relative(const void* address) {
    return reinterpret_cast<std::uintptr_t>(address) - reinterpret_cast<std::uintptr_t>(GetModuleHandleW(nullptr));
}

// The words after the program's name, blank-separated, at most three.
int splitWords(wchar_t* line, wchar_t* (&words)[3]) {
    bool quoted = false;
    while (*line != L'\0' && (quoted || (*line != L' ' && *line != L'\t'))) {
        quoted = *line == L'"' ? !quoted : quoted;
        ++line;
    }
    int count = 0;
    while (*line != L'\0' && count < 3) {
        while (*line == L' ' || *line == L'\t') {
            *line++ = L'\0';
        }
        if (*line != L'\0') {
            words[count++] = line;
        }
        while (*line != L'\0' && *line != L' ' && *line != L'\t') {
            ++line;
        }
    }
    return count;
}

bool same(const wchar_t* a, const wchar_t* b) {
    while (*a != L'\0' && *a == *b) {
        ++a, ++b;
    }
    return *a == *b;
}

// Out of line, so that the compiler cannot see the overrun coming.
__attribute__((noinline)) void copyText(char* to, const wchar_t* from) {
    while ((*to++ = static_cast<char>(*from++)) != '\0') {
    }
}

__attribute__((noinline)) void overrun(const wchar_t* text) {
    char buffer[8];
    copyText(buffer, text);
    write("copied ");
    write(buffer);
    write("\n");
}

__attribute__((noinline)) int twice(int value) { return 2 * value; }

// The pointer is read at run time, so the call stays an indirect one.
int (*volatile target)(int) = twice;

#if defined(__aarch64__)
[[noreturn]] __attribute__((noinline)) void hijacked() {
    write("hijacked\n");
    ExitProcess(0);
}

// The frame record holds the caller's frame pointer, then the return address
// as the function saved it: signed, so that a plain address written over it
// fails the check before the return.
__attribute__((noinline)) void overwriteReturn() {
    write("overwriting\n");
    void** frame = static_cast<void**>(__builtin_frame_address(0));
    frame[1] = reinterpret_cast<void*>(hijacked);
}
#endif

}  // namespace

int main(int, char**) {
    wchar_t* words[3] = {};
    const int count = splitWords(GetCommandLineW(), words);
    if (count == 1 && same(words[0], L"cookie")) {
        write("cookie ");
        writeHex(__stack_chk_guard);
        write(" at ");
        writeHex(relative(&__stack_chk_guard));
        write("\n");
        return 0;
    }
    if (count == 1 && same(words[0], L"counter")) {
        LARGE_INTEGER counter;
        QueryPerformanceCounter(&counter);
        write("counter ");
        writeHex(static_cast<std::uint64_t>(counter.QuadPart));
        write("\n");
        return 0;
    }
    if (count == 2 && same(words[0], L"overrun")) {
        write("before\n");
        overrun(words[1]);
        write("after\n");
        return 0;
    }
    if (count == 1 && same(words[0], L"icall")) {
        const int result = target(21);
        write(result == 42 ? "result 42 from " : "wrong result from ");
        writeHex(relative(reinterpret_cast<const void*>(target)));
        write("\n");
        return 0;
    }
#if defined(__aarch64__)
    if (count == 1 && same(words[0], L"return")) {
        overwriteReturn();
        write("returned\n");
        return 0;
    }
#endif
    write("usage: hardened_probe cookie | counter | overrun TEXT | icall | return\n");
    return 2;
}
