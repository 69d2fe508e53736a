#!/usr/bin/env python3
"""Runs tests/exe/hardened_probe_windows.cpp, built with the launcher's mitigation
flags and start-up pieces, under Wine and checks what the mitigations do:
- the stack cookie it runs with is the one the load configuration names, is
  not the default value, and changes from run to run (the loader
  randomised it);
- a copy whose load configuration ends before the cookie, which a loader
  then leaves at its default, runs with a cookie that is not the default
  either and changes from run to run (the entry point gave it one); in a
  64-bit image its upper 16 bits are zero, as Windows' loader leaves them,
  also when the performance counter the entry mixes in has passed 2^48 (in a
  time namespace whose clock is years ahead);
- a function that overruns a local buffer ends the process with status
  0xC0000409 (__fastfail) before anything after it runs;
- a call through a function pointer works, and its target is in the exe's
  CFG function table;
- on ARM64, a function whose saved return address is overwritten with
  another function's address never reaches that function: the signed return
  address fails its check (qemu's CPU, on which arm64 Wine runs here, has
  pointer authentication).
The expected values come from llvm-readobj and from cmd's %ERRORLEVEL%.

Usage, from the root of the source tree: python3 -m tests.exe.check_hardened_run LLVM-READOBJ WORK-FOLDER WINE-RUN [--32-bit] PROBE.exe
Exits 77 (skipped) when Wine cannot run the probe here, or when every other
check passed but no time namespace can be made (unshare needs root).
"""
import os
import re
import struct
import subprocess
import sys

DEFAULT_COOKIE = {"COFF-i386": 0xBB40E64E, "COFF-x86-64": 0x00002B992DDFA232, "COFF-ARM64": 0x00002B992DDFA232}
STATUS_STACK_BUFFER_OVERRUN = 0xC0000409
STATUS_DEBUGGER_INACTIVE = 0xC0000354
STATUS_ILLEGAL_INSTRUCTION = 0xC000001D
# About three years, in seconds: Wine's performance counter, 100 ns units of
# the monotonic clock, then reads about 2^50.
CLOCK_AHEAD = 100_000_000
failures = []


def check(ok, what):
    print(f"{'ok    ' if ok else 'FAILED'} {what}")
    if not ok:
        failures.append(what)


def without_loader_cookie(probe, copy):
    """Copies the exe with its load configuration cut short just before
    SecurityCookie, in the data directory and in the structure's own Size:
    the loader then reads no cookie, as one older than the image would not."""
    data = bytearray(open(probe, "rb").read())
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    optional = pe + 24
    pe32 = struct.unpack_from("<H", data, optional)[0] == 0x10B
    cookie_offset = 0x3C if pe32 else 0x58
    directory = optional + (96 if pe32 else 112) + 10 * 8  # IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG
    rva = struct.unpack_from("<I", data, directory)[0]
    section_table = optional + struct.unpack_from("<H", data, pe + 20)[0]
    for i in range(struct.unpack_from("<H", data, pe + 6)[0]):
        size, va, raw_size, raw = struct.unpack_from("<IIII", data, section_table + 40 * i + 8)
        if va <= rva < va + max(size, raw_size):
            struct.pack_into("<I", data, directory + 4, cookie_offset)
            struct.pack_into("<I", data, raw + rva - va, cookie_offset)
            break
    open(copy, "wb").write(data)


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def main(readobj, work, wine_run, *rest):
    probe = rest[-1]
    wine = [wine_run, *rest[:-1]]
    os.makedirs(work, exist_ok=True)

    def run(*args, before=()):
        done = subprocess.run([*before, *wine, *args], capture_output=True, text=True)
        if done.returncode == 77:
            print(done.stderr, end="")
            sys.exit(77)
        return done

    headers = subprocess.run([readobj, "--file-headers", "--coff-load-config", probe], check=True, capture_output=True,
                             text=True).stdout
    base = int(re.search(r"ImageBase: (0x[0-9A-F]+)", headers).group(1), 16)
    cookie_rva = int(re.search(r"SecurityCookie: (0x[0-9A-F]+)", headers).group(1), 16) - base
    machine = re.search(r"Format: (\S+)", headers).group(1)
    default = DEFAULT_COOKIE[machine]
    wide = re.search(r"AddressSize: (\d+)bit", headers).group(1) == "64"
    table = re.search(r"GuardFidTable \[\n(.*?)^\]", headers, re.M | re.S)
    function_table = {int(va, 16) - base for va in re.findall(r"0x[0-9A-F]+", table.group(1))} if table else set()

    # Three runs' cookies, each the variable the load configuration names.
    # The loader (and the entry point) seed theirs with the clock and the
    # process id, so two runs can meet on one value by chance; three cannot.
    def check_cookies(program, whose, upper_bits_zero=False):
        cookies = []
        for _ in range(3):
            done = run(program, "cookie")
            m = re.fullmatch(r"cookie (0x[0-9a-f]+) at (0x[0-9a-f]+)\n", done.stdout)
            check(done.returncode == 0 and m is not None, f"the probe shows {whose}: {done.stdout.strip()!r}")
            if m:
                cookies.append(int(m.group(1), 16))
                check(int(m.group(2), 16) == cookie_rva,
                      f"{whose} is the load configuration's (at {m.group(2)}, named {cookie_rva:#x})")
        check(len(cookies) == 3 and default not in cookies,
              f"{whose} is not the default {default:#x}: {', '.join(f'{c:#x}' for c in cookies)}")
        check(len(set(cookies)) > 1, f"{whose} changes between runs: {len(set(cookies))} values in 3 runs")
        if upper_bits_zero:
            check(len(cookies) == 3 and all(c >> 48 == 0 for c in cookies),
                  f"{whose} has its upper 16 bits zero: {', '.join(f'{c:#018x}' for c in cookies)}")

    check_cookies(probe, "the cookie")
    copy = os.path.join(work, "hardened_probe without loader cookie.exe")
    without_loader_cookie(probe, copy)
    # On every 64-bit machine the cookie Windows' loader makes has its upper
    # 16 bits zero; the entry's own keeps to that.
    check_cookies(copy, "with no cookie from the loader, the entry's cookie", upper_bits_zero=wide)

    # The entry mixes in the whole performance counter, which passes 2^48 on
    # a machine that has run long enough (about a day where it counts at the
    # processor's clock). Wine's counts from boot: a time namespace whose
    # monotonic clock is years ahead shows it here. The wineserver, started
    # by the runs above, keeps the real clock.
    not_shown = None
    if wide:
        ahead = ["unshare", "--fork", "--time", f"--monotonic={CLOCK_AHEAD}"]
        refused = subprocess.run([*ahead, "true"], capture_output=True, text=True)
        if refused.returncode != 0:
            not_shown = ("the entry's cookie with a performance counter past 2^48 is not checked: no time namespace "
                         f"here ({refused.stderr.strip()})")
        else:
            done = run(copy, "counter", before=ahead)
            m = re.fullmatch(r"counter (0x[0-9a-f]+)\n", done.stdout)
            check(m is not None and int(m.group(1), 16) >> 48 != 0,
                  f"{CLOCK_AHEAD} s ahead, the performance counter has passed 2^48: {done.stdout.strip()!r}")
            done = run(copy, "cookie", before=ahead)
            m = re.fullmatch(r"cookie (0x[0-9a-f]+) at 0x[0-9a-f]+\n", done.stdout)
            check(m is not None and int(m.group(1), 16) >> 48 == 0,
                  f"then too, the entry's cookie has its upper 16 bits zero: {done.stdout.strip()!r}")

    # cmd gives the whole exit status; Linux sees only its low byte.
    batch = os.path.join(work, "overrun.bat")
    with open(batch, "w", newline="") as out:
        out.write(f'@"{windows_path(probe)}" overrun {"x" * 64}\r\n@echo status=%ERRORLEVEL%\r\n')
    done = run("cmd", "/c", windows_path(batch))
    status = re.search(r"status=(-?\d+)", done.stdout)
    status = int(status.group(1)) & 0xFFFFFFFF if status else None
    expected = {STATUS_STACK_BUFFER_OVERRUN}
    if "--32-bit" in wine:
        # qemu-user hands 32-bit Wine the fault of int 0x29 without its trap
        # number, so Wine takes it for an illegal instruction and ends the
        # process with that status (0xC000001D; with a C runtime, whose
        # exception filter then asks for a debugger, 0xC0000354). Windows,
        # and Wine on a kernel that runs 32-bit code itself, end it with
        # 0xC0000409.
        expected.update({STATUS_ILLEGAL_INSTRUCTION, STATUS_DEBUGGER_INACTIVE})
    check(status in expected, f"an overrun ends the probe with {' or '.join(f'{e:#x}' for e in sorted(expected))}: " +
          (f"{status:#x}" if status is not None else f"no status in {done.stdout!r}"))
    check("before" in done.stdout and "after" not in done.stdout,
          "nothing runs after the overrun: " + ("after ran" if "after" in done.stdout else "before only"))

    done = run(probe, "icall")
    m = re.fullmatch(r"result 42 from (0x[0-9a-f]+)\n", done.stdout)
    check(done.returncode == 0 and m is not None, f"a call through a pointer works: {done.stdout.strip()!r}")
    if m:
        check(int(m.group(1), 16) in function_table,
              f"its target {m.group(1)} is in the CFG function table ({len(function_table)} entries)")

    if machine == "COFF-ARM64":
        done = run(probe, "return")
        check(done.stdout.startswith("overwriting\n") and "hijacked" not in done.stdout
              and "returned" not in done.stdout and done.returncode != 0,
              f"an overwritten return address faults (status {done.returncode}): {done.stdout.strip()!r}")

    if failures:
        sys.exit("failed: " + "; ".join(failures))
    if not_shown:
        print(f"SKIPPED: {not_shown}", file=sys.stderr)
        sys.exit(77)


if __name__ == "__main__":
    if len(sys.argv) < 5:
        sys.exit(__doc__)
    main(*sys.argv[1:])
