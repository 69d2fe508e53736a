#!/usr/bin/env python3
"""Checks the footprint of the shipped exe, reading the exe and its link map
(never the program's own code), and prints what it finds:
- its size, within the budget of its architecture;
- its imports: KERNEL32.dll alone, and exactly the functions below; any
  other DLL or function is named;
- nothing runs before the entry point or at exit: the entry point is the
  program's own, there is no TLS directory, and the link put no constructor,
  destructor or TLS callback table into it (the exe has no C runtime that
  would run one: an object with a constructor would silently stay unmade);
- the C functions the exe carries itself (memcpy and the rest, those that
  something in it calls) call nothing: no call, and no jump out of the
  function, which is what a loop turned back into a call of the function
  would be.

Usage, from the root of the source tree: python3 -m tests.exe.check_footprint LLVM-READOBJ LLVM-OBJDUMP x86|x64|arm64 PROGRAM.exe LLD-MAP
"""
import re
import subprocess
import sys
from pathlib import Path

from tools.release.link_maps import input_sections, symbol_addresses

# Bytes at most, and the size aimed at.
BUDGET = {"x86": 32 * 1024, "x64": 40 * 1024, "arm64": 40 * 1024}
AIM = {"x86": 24 * 1024, "x64": 32 * 1024, "arm64": 32 * 1024}

KERNEL32 = {
    # the command line and the program's own path
    "GetCommandLineW", "GetModuleFileNameW",
    # the install folders and PATHEXT; the child's environment
    "GetEnvironmentVariableW", "GetEnvironmentStringsW", "FreeEnvironmentStringsW",
    # the presence test and the executable check
    "GetFileAttributesExW", "CreateFileW", "GetFileInformationByHandle", "FindFirstFileW", "FindClose",
    "GetFullPathNameW",
    # the child's start: error mode, handles, process, failure texts, case mapping
    "SetErrorMode", "GetCurrentProcess", "GetFileType", "DuplicateHandle", "CreateProcessW", "CloseHandle",
    "FormatMessageW",
    "GetLastError", "LCMapStringEx",
    # the log: clock, lock, standard error
    "GetLocalTime", "AcquireSRWLockExclusive", "ReleaseSRWLockExclusive", "GetStdHandle", "GetConsoleMode",
    "WriteConsoleW", "WriteFile",
    # memory, in place of a C runtime's allocator
    "GetProcessHeap", "HeapAlloc", "HeapFree",
    # the entry point: a cookie of its own when the loader left the default; the exit
    "GetSystemTimeAsFileTime", "QueryPerformanceCounter", "GetCurrentProcessId", "GetCurrentThreadId",
    "ExitProcess",
}

# Input sections whose entries something must run before main, at exit or
# for each thread: constructors, destructors, C initialisers and
# terminators, TLS data and callbacks.
RUN_TABLES = re.compile(r"^\.(ctors|dtors|init_array|fini_array|tls)|^\.CRT\$X[CILPT]")
C_FUNCTIONS = ["memcpy", "memmove", "memset", "memcmp", "memchr", "strlen"]
# An instruction that may leave a function and its target: a call or jump on
# x86 and x64; a branch, with or without link, conditional, on a register's
# value or bit, or to an address in a register, on ARM64.
BRANCH = re.compile(r"^\s*[0-9a-f]+:\s+(?:call\S*|j\w+|bl?|b\.\w+|blr|br|cbn?z\s+\w+,|tbn?z\s+\w+,\s+#\w+,)\s+(\S+)",
                    re.M)

failures = []


def check(ok, what):
    print(f"{'ok    ' if ok else 'FAILED'} {what}")
    if not ok:
        failures.append(what)


def run(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def main(readobj, objdump, arch, program, lld_map):
    size = len(open(program, "rb").read())
    check(size <= BUDGET[arch], f"{size} bytes ({size / 1024:.1f} KiB): budget {BUDGET[arch] // 1024} KiB, "
                                f"aim {AIM[arch] // 1024} KiB")

    imports = {}
    for block in run(readobj, "--coff-imports", program).split("Import {")[1:]:
        dll = re.search(r"Name: (\S+)", block).group(1)
        imports[dll] = set(re.findall(r"Symbol: (\S+) \(\d+\)", block))
        print(f"       imports {dll}: {', '.join(sorted(imports[dll]))}")
    others = sorted(dll for dll in imports if dll.lower() != "kernel32.dll")
    check(not others, "KERNEL32.dll its only DLL" + (f": also {', '.join(others)}" if others else ""))
    functions = set().union(*imports.values()) if imports else set()
    unexpected, gone = sorted(functions - KERNEL32), sorted(KERNEL32 - functions)
    check(not unexpected and not gone, f"{len(functions)} functions imported, the ones the program calls" +
          (f"; not expected: {', '.join(unexpected)}" if unexpected else "") +
          (f"; no longer imported: {', '.join(gone)}" if gone else ""))

    headers = run(readobj, "--file-headers", program)
    base = int(re.search(r"ImageBase: (0x[0-9A-F]+)", headers).group(1), 16)
    entry = int(re.search(r"AddressOfEntryPoint: (0x[0-9A-F]+)", headers).group(1), 16)
    tls = int(re.search(r"TLSTableSize: (0x[0-9A-F]+)", headers).group(1), 16)
    check(tls == 0, f"no TLS directory (size {tls:#x})")

    sections, symbols = list(input_sections(lld_map)), symbol_addresses(lld_map)
    check(entry == symbols.get("zelbEntryPoint"), f"the entry point is zelbEntryPoint ({entry:#x})")
    tables = sorted({f"{section} of {source.rsplit('/', 1)[-1]}" for _, size, source, section in sections
                     if size and RUN_TABLES.search(section)})
    check(not tables, "no constructor, destructor or TLS table" + (f": {'; '.join(tables)}" if tables else ""))

    # A function that nothing calls is left out by the link (on ARM64, where
    # libc++'s headers copy and fill with loops of their own, memcpy and
    # memset): the map then names no such symbol.
    linked = [name for name in C_FUNCTIONS if name in symbols]
    check(linked, "the exe carries C functions of its own: " + (", ".join(linked) or "none found in the map"))
    for name in (name for name in C_FUNCTIONS if name not in linked):
        print(f"       {name} is not linked: nothing in the exe calls it")
    for name in linked:
        extent = next(((start, size) for start, size, _, section in sections
                       if start == symbols.get(name) and section.startswith(".text") and size), None)
        if extent is None:
            check(False, f"{name} is code in the exe")
            continue
        start, size = base + extent[0], base + extent[0] + extent[1]
        code = run(objdump, "-d", "--no-show-raw-insn", f"--start-address={start:#x}", f"--stop-address={size:#x}",
                   program)
        leaves = []
        for target in BRANCH.findall(code):
            if not target.startswith("0x") or not start <= int(target, 16) < size:
                leaves.append(target)
        check(not leaves, f"{name} ({extent[1]} bytes) calls nothing" + (f": it reaches {', '.join(leaves)}" if leaves else ""))

    if failures:
        sys.exit(f"{program}: " + "; ".join(failures))


if __name__ == "__main__":
    if len(sys.argv) != 6 or sys.argv[3] not in BUDGET:
        sys.exit(__doc__)
    main(*sys.argv[1:])
