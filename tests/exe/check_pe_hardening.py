#!/usr/bin/env python3
"""Checks, as a PE checker in a security review would, that a Windows exe
carries each exploit mitigation that docs/dev/hardening.md lists for its
machine, and names each one that is missing. Reads the exe through
llvm-readobj (and llvm-objdump for the SEH check on x86), never through the
program's own code.

Usage, from the root of the source tree: python3 -m tests.exe.check_pe_hardening LLVM-READOBJ LLVM-OBJDUMP x86|x64|arm64 PROGRAM.exe
"""
import re
import subprocess
import sys

# The cookie values the loader replaces with a random one at load.
DEFAULT_COOKIE = {"x86": 0xBB40E64E, "x64": 0x00002B992DDFA232, "arm64": 0x00002B992DDFA232}
# The current size of IMAGE_LOAD_CONFIG_DIRECTORY (Windows 11 SDK).
LOAD_CONFIG_SIZE = {"x86": 0xC0, "x64": 0x140, "arm64": 0x140}
LOAD_LIBRARY_SEARCH_SYSTEM32 = 0x800


def readobj(tool, program, *options):
    return subprocess.run([tool, *options, program], check=True, capture_output=True, text=True).stdout


def flag_list(text, heading):
    """The flag names listed under the first `heading [ (0x...)` of text."""
    m = re.search(r"^(\s*)" + re.escape(heading) + r" \[ \(0x[0-9A-F]+\)\n(.*?)^\1\]", text, re.M | re.S)
    return set(re.findall(r"^\s*(\w+) \(0x[0-9A-F]+\)$", m.group(2), re.M)) if m else set()


def block(text, heading):
    m = re.search(r"^" + re.escape(heading) + r" [\[{]\n(.*?)^[\]}]", text, re.M | re.S)
    return m.group(1) if m else ""


def fields(text):
    return {k: v for k, v in re.findall(r"^\s*(\w+): (\S+)", text, re.M)}


def number(text):
    return int(text, 0)


def sections(tool, program):
    found = []
    for part in readobj(tool, program, "--sections").split("Section {")[1:]:
        f = fields(part)
        found.append({
            "name": re.search(r"Name: (\S+)", part).group(1),
            "va": number(f["VirtualAddress"]),
            "size": max(number(f["VirtualSize"]), number(f["RawDataSize"])),
            "raw": number(f["PointerToRawData"]),
            "writable": "IMAGE_SCN_MEM_WRITE" in part,
            "executable": "IMAGE_SCN_MEM_EXECUTE" in part,
        })
    return found


def main(tool, objdump, arch, program):
    text = readobj(tool, program, "--file-headers", "--coff-load-config", "--coff-debug-directory")
    optional = block(text, "ImageOptionalHeader")
    base = number(fields(optional)["ImageBase"])
    dll = flag_list(optional, "Characteristics")
    load_config = fields(block(text, "LoadConfig"))
    guard_flags = flag_list(block(text, "LoadConfig"), "GuardFlags")
    image_sections = sections(tool, program)
    width = 4 if arch == "x86" else 8

    def section_of(va):
        rva = va - base
        return next((s for s in image_sections if s["va"] <= rva < s["va"] + s["size"]), None)

    def value_at(va):
        s = section_of(va)
        with open(program, "rb") as exe:
            exe.seek(s["raw"] + va - base - s["va"])
            return int.from_bytes(exe.read(width), "little")

    def lc(name):
        return number(load_config.get(name, "0"))

    checks = [
        ("ASLR: DYNAMIC_BASE", "IMAGE_DLL_CHARACTERISTICS_DYNAMIC_BASE" in dll),
        ("ASLR: relocations kept",
         "IMAGE_FILE_RELOCS_STRIPPED" not in flag_list(text, "Characteristics")
         and number(fields(optional).get("BaseRelocationTableSize", "0")) > 0),
        ("DEP: NX_COMPAT", "IMAGE_DLL_CHARACTERISTICS_NX_COMPAT" in dll),
        ("TERMINAL_SERVER_AWARE", "IMAGE_DLL_CHARACTERISTICS_TERMINAL_SERVER_AWARE" in dll),
        ("CFG: GUARD_CF", "IMAGE_DLL_CHARACTERISTICS_GUARD_CF" in dll),
        (f"load configuration of {LOAD_CONFIG_SIZE[arch]:#x} bytes",
         number(load_config.get("Size", "0")) == LOAD_CONFIG_SIZE[arch]),
        ("DependentLoadFlags = LOAD_LIBRARY_SEARCH_SYSTEM32", lc("DependentLoadFlags") == LOAD_LIBRARY_SEARCH_SYSTEM32),
        ("stack cookie: SecurityCookie in writable data",
         lc("SecurityCookie") != 0 and (section_of(lc("SecurityCookie")) or {}).get("writable", False)),
        ("stack cookie: the default value, which the loader randomises",
         lc("SecurityCookie") != 0 and value_at(lc("SecurityCookie")) == DEFAULT_COOKIE[arch]),
        ("CFG: GuardCFCheckFunction in read-only data",
         lc("GuardCFCheckFunction") != 0 and not (section_of(lc("GuardCFCheckFunction")) or {"writable": True})["writable"]),
        ("CFG: function table", lc("GuardCFFunctionTable") != 0 and lc("GuardCFFunctionCount") > 0),
        ("CFG: GuardFlags CF_INSTRUMENTED", "CF_INSTRUMENTED" in guard_flags),
        ("CFG: GuardFlags CF_FUNCTION_TABLE_PRESENT", "CF_FUNCTION_TABLE_PRESENT" in guard_flags),
        ("CFG: GuardFlags CF_LONGJUMP_TABLE_PRESENT", "CF_LONGJUMP_TABLE_PRESENT" in guard_flags),
    ]
    # Each protected function calls the cookie's failure path, which ends the
    # process with __fastfail and FAST_FAIL_STACK_COOKIE_CHECK_FAILURE (2):
    # int 0x29 with the code in ecx (set with a move, or where size counts
    # most, a push and pop) on x86 and x64, brk #0xF003 with it in x0 on ARM64.
    code = subprocess.run([objdump, "-d", "--no-show-raw-insn", program], check=True, capture_output=True,
                          text=True).stdout
    if arch == "arm64":
        fail = re.search(r"^\s*([0-9a-f]+):\s+mov\s+[wx]0, #0x2\n\s*[0-9a-f]+:\s+brk\s+#0xf003$", code, re.M)
        protected = len(re.findall(r"\sbl\s+0x" + fail.group(1) + r"\b", code)) if fail else 0
    else:
        fail = re.search(r"^\s*([0-9a-f]+):\s+(?:movl\s+\$0x2, %ecx|pushl?\s+\$0x2\n\s*[0-9a-f]+:\s+pop[lq]?\s+%[er]cx)"
                         r"\n\s*[0-9a-f]+:\s+int\s+\$0x29$", code, re.M)
        protected = len(re.findall(r"\scall[lq]?\s+0x" + fail.group(1) + r"\b", code)) if fail else 0
    checks.append((f"stack cookies: checked in {protected} functions, failing through __fastfail", protected > 0))
    if arch != "arm64":
        checks.append(("CET: CET_COMPAT in the extended DLL characteristics",
                       "IMAGE_DLL_CHARACTERISTICS_EX_CET_COMPAT" in flag_list(text, "ExtendedCharacteristics")))
    if arch != "x86":
        checks.append(("ASLR: HIGH_ENTROPY_VA", "IMAGE_DLL_CHARACTERISTICS_HIGH_ENTROPY_VA" in dll))
    if arch == "arm64":
        # Pointer authentication: a function that saves its return address
        # signs it first (pacibsp) and checks it before it returns (autibsp);
        # a return address overwritten on the stack then faults at the return.
        saves = len(re.findall(r"^\s*[0-9a-f]+:\s+(?:stp\s+\w+, x30|str\s+x30), \[sp", code, re.M))
        signs = len(re.findall(r"^\s*[0-9a-f]+:\s+pacibsp$", code, re.M))
        checks.append((f"return addresses signed: {signs} functions sign theirs, {saves} save one on the stack",
                       0 < saves <= signs))
    elif arch == "x64":
        # EH continuation (docs/dev/hardening.md): the table is flagged, and
        # empty, as it must be with lld 16. Its targets are where exception
        # handlers resume functions, so it is complete only while no
        # function's unwind information names a handler. (x86 has no EH
        # continuation, and no SEH handlers at all, below.)
        unwind = readobj(tool, program, "--unwind")
        handlers = sum(1 for f in re.findall(r"^\s*Flags \[ \((0x[0-9A-Fa-f]+)\)", unwind, re.M)
                       if number(f) & 0x3)  # UNW_FLAG_EHANDLER, UNW_FLAG_UHANDLER
        targets, table = lc("GuardEHContinuationCount"), lc("GuardEHContinuationTable")
        checks += [
            ("CFG: GuardCFCheckDispatch in read-only data",
             lc("GuardCFCheckDispatch") != 0
             and not (section_of(lc("GuardCFCheckDispatch")) or {"writable": True})["writable"]),
            ("EH continuation: GuardFlags EH_CONTINUATION_TABLE_PRESENT",
             "EH_CONTINUATION_TABLE_PRESENT" in guard_flags),
            (f"EH continuation: {targets} targets listed, {handlers} functions with an exception handler",
             targets == table == handlers == 0),
        ]
    else:
        # An SEH handler is registered by writing fs:[0], the head of the
        # thread's handler chain; with NO_SEH Windows calls no handler here.
        registers = [line.strip() for line in code.splitlines() if re.search(r"%fs:(0x0|0)\b", line)]
        checks += [
            ("SEH: NO_SEH", "IMAGE_DLL_CHARACTERISTICS_NO_SEH" in dll),
            ("SEH: no handler table", lc("SEHandlerTable") == 0 and lc("SEHandlerCount") == 0),
            ("SEH: no code that reaches the handler chain at fs:[0]" + (f" ({registers[0]})" if registers else ""),
             not registers),
        ]

    missing = [name for name, ok in checks if not ok]
    for name, ok in checks:
        print(f"{'ok     ' if ok else 'MISSING'} {name}")
    if missing:
        sys.exit(f"{program}: missing: " + "; ".join(missing))


if __name__ == "__main__":
    if len(sys.argv) != 5 or sys.argv[3] not in DEFAULT_COOKIE:
        sys.exit(__doc__)
    main(*sys.argv[1:])
