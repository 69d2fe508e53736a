// The pieces of the exe that the Windows loader reads or replaces before any
// of the program runs: the load configuration, the Control Flow Guard stubs,
// the stack cookie and its failure path, and the entry point that makes sure
// the cookie is secret, then runs main. The exe links no C runtime: this is
// all that runs before and after main. Windows code only; built into the
// launcher and into the test program that proves these mitigations at run
// time.
#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace {

#if defined(__x86_64__) || defined(__aarch64__)
// The documented default cookie: a loader that finds it replaces it with a
// random value, whose upper 16 bits it leaves zero.
constexpr std::uintptr_t defaultSecurityCookie = 0x00002B992DDFA232;
constexpr std::uintptr_t securityCookieMask = 0x0000FFFFFFFFFFFF;
#elif defined(__i386__)
constexpr std::uintptr_t defaultSecurityCookie = 0xBB40E64E;
constexpr std::uintptr_t securityCookieMask = 0xFFFFFFFF;
#else
#error "only x86, x64 and ARM64 Windows are built"
#endif

// FAST_FAIL_STACK_COOKIE_CHECK_FAILURE, which the mingw-w64 headers lack.
constexpr unsigned fastFailStackCookieCheckFailure = 2;

}  // namespace

extern "C" {

// The guard value that -fstack-protector-strong places in each protected
// frame and checks on return; the load configuration names it as the cookie.
std::uintptr_t __stack_chk_guard = defaultSecurityCookie;

// A check found the guard overwritten: the stack of this thread is not to be
// trusted, so end the process at once, with no message, no unwinding and no
// handler of ours (__fastfail: int 0x29 with the code in ecx on x86 and x64,
// brk #0xF003 with the code in x0 on ARM64; the status is 0xC0000409).
[[noreturn]] __attribute__((no_stack_protector)) void __stack_chk_fail() {
#if defined(__aarch64__)
    register unsigned long long code asm("x0") = fastFailStackCookieCheckFailure;
    asm volatile("brk #0xF003" : : "r"(code) : "memory");
#else
    asm volatile("int $0x29" : : "c"(fastFailStackCookieCheckFailure) : "memory");
#endif
    __builtin_unreachable();
}

// Control Flow Guard: every indirect call of the program's own code goes
// through these pointers (x86 and ARM64: check the target, in ecx or x15,
// then call; x64: the dispatch jumps to the target in rax). Where Windows
// has Control Flow Guard (Windows 10, and Windows 8.1 with its November 2014
// update), the loader points them at its own check of the exe's function
// table; elsewhere the stubs below let every call through. They live in
// .00cfg, which lld merges into the read-only data, so that no write at run
// time can redirect them.
__attribute__((naked)) void zelbGuardCheckIcallNop() { asm("ret"); }
extern __attribute__((section(".00cfg"))) void (*const __guard_check_icall_fptr)() = zelbGuardCheckIcallNop;
#if defined(__x86_64__)
__attribute__((naked)) void zelbGuardDispatchIcallNop() { asm("jmp *%rax"); }
extern __attribute__((section(".00cfg"))) void (*const __guard_dispatch_icall_fptr)() = zelbGuardDispatchIcallNop;
#endif

// What lld writes for --guard-cf: the function table, its length and the
// flags (absolute symbols: their addresses are the values), the long-jump
// target table, and, for -guard:ehcont on x64, the EH continuation table.
extern const char __guard_fids_table[];
extern const char __guard_fids_count[];
extern const char __guard_flags[];
extern const char __guard_longjmp_table[];
extern const char __guard_longjmp_count[];
extern const char __guard_iat_table[];
extern const char __guard_iat_count[];
extern const char __guard_eh_cont_table[];
extern const char __guard_eh_cont_count[];

// IMAGE_LOAD_CONFIG_DIRECTORY in its current layout (fields named as in
// Microsoft's PE format documentation), which Debian's mingw-w64 headers
// have only in the short form of Windows XP. Fields left zero keep the
// system's defaults.
struct LoadConfigDirectory {
    std::uint32_t Size;  // how much of the structure the loader may read
    std::uint32_t TimeDateStamp;
    std::uint16_t MajorVersion;
    std::uint16_t MinorVersion;
    std::uint32_t GlobalFlagsClear;
    std::uint32_t GlobalFlagsSet;
    std::uint32_t CriticalSectionDefaultTimeout;
    std::uintptr_t DeCommitFreeBlockThreshold;
    std::uintptr_t DeCommitTotalFreeThreshold;
    std::uintptr_t LockPrefixTable;
    std::uintptr_t MaximumAllocationSize;
    std::uintptr_t VirtualMemoryThreshold;
#if defined(__i386__)
    std::uint32_t ProcessHeapFlags;
    std::uint32_t ProcessAffinityMask;
#else
    std::uint64_t ProcessAffinityMask;
    std::uint32_t ProcessHeapFlags;
#endif
    std::uint16_t CSDVersion;
    // Where the loader looks for the DLLs the exe imports (Windows 10 1607
    // and later): System32 only, never the exe's folder or the current one.
    std::uint16_t DependentLoadFlags;
    std::uintptr_t EditList;
    // The cookie the loader replaces with a random value at load.
    const std::uintptr_t* SecurityCookie;
    // 32-bit: the safe exception handlers; there are none, and the image is
    // marked as having no SEH at all, so Windows dispatches to no handler in it.
    std::uintptr_t SEHandlerTable;
    std::uintptr_t SEHandlerCount;
    // The pointers the loader replaces with its own CFG check and dispatch.
    void (*const* GuardCFCheckFunctionPointer)();
    void (*const* GuardCFDispatchFunctionPointer)();
    // The functions an indirect call may reach, sorted by address; Windows
    // builds its bitmap of valid targets from them.
    const void* GuardCFFunctionTable;
    const void* GuardCFFunctionCount;
    // How the loader is to read the CFG tables (instrumented, function table
    // and long-jump table present). lld gives the flags as an absolute
    // symbol, whose value a 64-bit image can hold only in a 64-bit word:
    // there this one also covers CodeIntegrity's Flags and Catalog, both
    // zero, as the flags fit in 32 bits.
    const void* GuardFlags;
#if defined(__i386__)
    std::uint16_t CodeIntegrityFlags;
    std::uint16_t CodeIntegrityCatalog;
#endif
    std::uint32_t CodeIntegrityCatalogOffset;
    std::uint32_t CodeIntegrityReserved;
    // Imported functions whose addresses are taken (none are, here).
    const void* GuardAddressTakenIatEntryTable;
    const void* GuardAddressTakenIatEntryCount;
    // The places longjmp may return to, checked by Windows on each longjmp.
    const void* GuardLongJumpTargetTable;
    const void* GuardLongJumpTargetCount;
    std::uintptr_t DynamicValueRelocTable;
    std::uintptr_t CHPEMetadataPointer;
    std::uintptr_t GuardRFFailureRoutine;
    std::uintptr_t GuardRFFailureRoutineFunctionPointer;
    std::uint32_t DynamicValueRelocTableOffset;
    std::uint16_t DynamicValueRelocTableSection;
    std::uint16_t Reserved2;
    std::uintptr_t GuardRFVerifyStackPointerFunctionPointer;
    std::uint32_t HotPatchTableOffset;
    std::uint32_t Reserved3;
    std::uintptr_t EnclaveConfigurationPointer;
    std::uintptr_t VolatileMetadataPointer;
    // x64: the places where an exception handler may resume a function (EH
    // continuation), the only addresses off the shadow stack to which Windows
    // lets a thread's context be set. The launcher has no handler, so lld's
    // table is empty: with its flag in GuardFlags, that allows none, where an
    // exe without the table would allow every address.
    const void* GuardEHContinuationTable;
    const void* GuardEHContinuationCount;
    std::uintptr_t GuardXFGCheckFunctionPointer;
    std::uintptr_t GuardXFGDispatchFunctionPointer;
    std::uintptr_t GuardXFGTableDispatchFunctionPointer;
    std::uintptr_t CastGuardOsDeterminedFailureMode;
    std::uintptr_t GuardMemcpyFunctionPointer;
};

// The offsets the loader reads, as Microsoft's documentation gives them (the
// same for the two 64-bit machines).
#if !defined(__i386__)
static_assert(offsetof(LoadConfigDirectory, DependentLoadFlags) == 0x4E);
static_assert(offsetof(LoadConfigDirectory, SecurityCookie) == 0x58);
static_assert(offsetof(LoadConfigDirectory, GuardCFCheckFunctionPointer) == 0x70);
static_assert(offsetof(LoadConfigDirectory, GuardFlags) == 0x90);
static_assert(offsetof(LoadConfigDirectory, GuardLongJumpTargetTable) == 0xB0);
static_assert(offsetof(LoadConfigDirectory, GuardEHContinuationTable) == 0x108);
static_assert(sizeof(LoadConfigDirectory) == 0x140);
#else
static_assert(offsetof(LoadConfigDirectory, DependentLoadFlags) == 0x36);
static_assert(offsetof(LoadConfigDirectory, SecurityCookie) == 0x3C);
static_assert(offsetof(LoadConfigDirectory, GuardCFCheckFunctionPointer) == 0x48);
static_assert(offsetof(LoadConfigDirectory, GuardFlags) == 0x58);
static_assert(offsetof(LoadConfigDirectory, GuardLongJumpTargetTable) == 0x70);
static_assert(sizeof(LoadConfigDirectory) == 0xC0);
#endif

// The loader finds the structure through the load configuration entry of
// the data directories, which lld points at this symbol.
[[gnu::used]] extern const LoadConfigDirectory _load_config_used = {
    .Size = sizeof(LoadConfigDirectory),
    .DependentLoadFlags = LOAD_LIBRARY_SEARCH_SYSTEM32,
    .SecurityCookie = &__stack_chk_guard,
    .GuardCFCheckFunctionPointer = &__guard_check_icall_fptr,
#if defined(__x86_64__)
    .GuardCFDispatchFunctionPointer = &__guard_dispatch_icall_fptr,
#endif
    .GuardCFFunctionTable = __guard_fids_table,
    .GuardCFFunctionCount = __guard_fids_count,
    .GuardFlags = __guard_flags,
    .GuardAddressTakenIatEntryTable = __guard_iat_table,
    .GuardAddressTakenIatEntryCount = __guard_iat_count,
    .GuardLongJumpTargetTable = __guard_longjmp_table,
    .GuardLongJumpTargetCount = __guard_longjmp_count,
#if defined(__x86_64__)
    .GuardEHContinuationTable = __guard_eh_cont_table,
    .GuardEHContinuationCount = __guard_eh_cont_count,
#endif
};

// clang calls this at the start of main on mingw targets, to run the C++
// constructors of objects at namespace scope. The exe has none, and no code
// at exit either (the footprint check fails on a constructor or TLS table):
// nothing is to be done.
void __main() {}

}  // extern "C"

// The program's main, under its linker name (a C++ program may not name main
// itself). Its arguments are unused: the launcher reads its own command line.
#if defined(__i386__)
int programMain(int, char**) asm("_main");
#else
int programMain(int, char**) asm("main");
#endif

extern "C" {

// The exe's entry point, in place of a C runtime's start-up: the loader
// calls it with nothing set up, and the process ends with main's status.
// Before any protected frame, a cookie that the loader left at its default
// (a loader older than the image, or one that does not read the load
// configuration) gets a value of its own, as unpredictable as a few clocks
// and ids make it.
[[noreturn]] __attribute__((no_stack_protector)) void zelbEntryPoint() {
    if (__stack_chk_guard == defaultSecurityCookie) {
        FILETIME now;
        GetSystemTimeAsFileTime(&now);
        LARGE_INTEGER counter;
        QueryPerformanceCounter(&counter);
        std::uintptr_t cookie = now.dwLowDateTime ^ now.dwHighDateTime;
        cookie ^= GetCurrentProcessId() ^ (static_cast<std::uintptr_t>(GetCurrentThreadId()) << 8);
        cookie ^= static_cast<std::uintptr_t>(counter.QuadPart) ^ static_cast<std::uintptr_t>(counter.QuadPart >> 32);
        cookie ^= reinterpret_cast<std::uintptr_t>(&cookie);
        cookie &= securityCookieMask;
        __stack_chk_guard = cookie == defaultSecurityCookie || cookie == 0 ? cookie ^ 0x4711 : cookie;
    }
    ExitProcess(static_cast<UINT>(programMain(0, nullptr)));
}

}  // extern "C"
