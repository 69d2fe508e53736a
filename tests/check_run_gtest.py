#!/usr/bin/env python3
"""Checks tests/run_gtest.py, which runs each Windows test program: its
verdict on what a GoogleTest run prints (or does not) and its status, and,
as whole runs of the wrapper, that a program that ends at once with status 0
fails with a line that says why, and that a passing program's output is
relayed unchanged.

Usage, from the root of the source tree: python3 -m tests.check_run_gtest
"""
import os
import subprocess
import sys
import tempfile

from tests import run_gtest

SUMMARY = "[==========] 3 tests from 1 test suite ran. (5 ms total)\n"
FAILED_ONE = "[  FAILED  ] 1 test, listed below:\n"

# (what the program does, its output, its status, the wrapper's status, whether the wrapper says why it failed)
CASES = [
    ("ends at once with status 0", "", 0, 1, True),
    ("passes three tests", SUMMARY + "[  PASSED  ] 3 tests.\n", 0, 0, False),
    ("passes one test", "[  PASSED  ] 1 test.\n", 0, 0, False),
    ("passes some and skips others", "[  PASSED  ] 2 tests.\n[  SKIPPED ] 1 test, listed below:\n", 0, 0, False),
    ("skips every test", "[  PASSED  ] 0 tests.\n[  SKIPPED ] 2 tests, listed below:\n", 0, 77, False),
    ("runs no test", "[  PASSED  ] 0 tests.\n", 0, 1, True),
    ("names failed tests but ends with 0", "[  PASSED  ] 2 tests.\n" + FAILED_ONE, 0, 1, True),
    ("stops before its summary", SUMMARY.replace("ran.", "ran") + "[ RUN      ] Suite.Test\n", 0, 1, True),
    ("prints the summary only quoted in its own text", "  text: [  PASSED  ] 3 tests. (quoted)\n", 0, 1, True),
    ("fails", "[  PASSED  ] 2 tests.\n" + FAILED_ONE, 1, 1, False),
    ("is skipped by its emulator", "SKIPPED: no 32-bit Wine here\n", 77, 77, False),
    ("crashes", "", 5, 5, False),
    ("is killed by a signal", "", -9, 1, False),
]

failures = []


def check(ok, what):
    print(f"{'ok    ' if ok else 'FAILED'} {what}")
    if not ok:
        failures.append(what)


for what, output, status, expected, explained in CASES:
    got, why = run_gtest.outcome(status, output)
    check(got == expected and (why is not None) == explained,
          f"a program that {what}: status {got} (wants {expected}), " + (f"saying {why!r}" if why else "silent"))

# Whole runs: the program's output first, as it came, then the wrapper's line.
for what, output, expected, said in [
    ("ends at once with status 0", "", 1, "FAILED: the program ended with status 0 without GoogleTest's summary"),
    ("passes one test, with Windows line ends", "[ RUN      ] A.B\r\n[  PASSED  ] 1 test.\r\n", 0, ""),
]:
    program = [sys.executable, "-c", f"import sys; sys.stdout.write({output!r})"]
    done = subprocess.run([sys.executable, run_gtest.__file__, *program], capture_output=True)
    relayed = done.stdout.decode()
    check(done.returncode == expected and relayed.startswith(output) and relayed[len(output):].startswith(said) and
          bool(said) == (relayed != output),
          f"run whole, a program that {what}: status {done.returncode} (wants {expected}), output {relayed!r}")
# With --xml, the program is asked for its report at the Linux path as Wine
# names it, in the folder of the Wine it runs under; an old report is gone.
with tempfile.TemporaryDirectory() as folder:
    for wine, expected in [(None, "wine8"), ("10", "wine10")]:
        report = f"{folder}/{expected}/r.xml"
        os.makedirs(os.path.dirname(report), exist_ok=True)
        open(report, "w").close()
        program = [sys.executable, "-c", "import sys; print(sys.argv[-1]); print('[  PASSED  ] 1 test.')"]
        environment = {k: v for k, v in os.environ.items() if k != "ZELB_WINE"} | ({"ZELB_WINE": wine} if wine else {})
        done = subprocess.run([sys.executable, run_gtest.__file__, "--xml", f"{folder}/wine{{wine}}/r.xml", *program],
                              capture_output=True, text=True, env=environment)
        asked = done.stdout.splitlines()[0] if done.stdout else ""
        check(done.returncode == 0 and asked == "--gtest_output=xml:Z:" + report.replace("/", "\\") and
              not os.path.exists(report), f"--xml under ZELB_WINE={wine}: asks for {asked!r}")
sys.exit(1 if failures else 0)
