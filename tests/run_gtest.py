#!/usr/bin/env python3
"""Runs a GoogleTest program (under its emulator, such as tools/cross/wine-run)
as one test, relays its output, and passes it only when that output shows
its tests ran and passed: an ending status of 0 alone is not enough, since a
program that ends before its tests (a start-up that failed quietly, a
process killed from outside with status 0) ends with 0 too.
- status 0 with GoogleTest's summary "[  PASSED  ] N tests." (N > 0) and no
  "[  FAILED  ]" line: passed;
- status 0 where every test was skipped ("[  PASSED  ] 0 tests." and a
  "[  SKIPPED ]" count): skipped (77);
- status 0 otherwise: failed, with a line that says why;
- a status from 1 to 255 (77 is skipped): passed on as it is; any other
  (a program ended by a signal) fails, with status 1.
With --xml FILE, the program also writes GoogleTest's XML report to FILE, a
Linux path that the program reaches through Wine's drive Z:. A "{wine}" in
FILE becomes the Wine the program runs under (ZELB_WINE, 8 when unset), so
that the runs of one build under two Wines keep their reports apart.

Usage: run_gtest.py [--xml FILE] COMMAND [ARGUMENT...]
"""
import os
import re
import subprocess
import sys

SKIPPED = 77


def outcome(status, output):
    """The wrapper's status for a program's status and output, and the line
    it writes when it finds the program failed in spite of its status."""
    if status != 0:
        return (status if 0 < status < 256 else 1), None
    passed = re.findall(r"^\[  PASSED  \] (\d+) tests?\.$", output, re.M)
    skipped = re.findall(r"^\[  SKIPPED \] (\d+) tests?, listed below:$", output, re.M)
    if re.search(r"^\[  FAILED  \]", output, re.M):
        return 1, "FAILED: the program ended with status 0, but its output names failed tests"
    if not passed:
        return 1, ("FAILED: the program ended with status 0 without GoogleTest's summary "
                   '("[  PASSED  ] N tests."): its tests did not run, or did not finish')
    if int(passed[-1]) > 0:
        return 0, None
    if skipped and int(skipped[-1]) > 0:
        return SKIPPED, None
    return 1, "FAILED: the program ended with status 0, but ran no test"


def with_report(command, xml):
    """The command with GoogleTest's option to write its XML report to the
    Linux path xml, as Wine names it."""
    path = os.path.abspath(xml.replace("{wine}", os.environ.get("ZELB_WINE") or "8"))
    os.makedirs(os.path.dirname(path), exist_ok=True)
    if os.path.exists(path):
        os.remove(path)  # never a report of an earlier run
    return [*command, "--gtest_output=xml:Z:" + path.replace("/", "\\")]


def main(command):
    # The program's standard error joins its output, in order, as ctest
    # would show the two.
    child = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    output = bytearray()
    for line in child.stdout:
        sys.stdout.buffer.write(line)
        sys.stdout.buffer.flush()
        output += line
    status, why = outcome(child.wait(), output.decode("utf-8", "replace").replace("\r\n", "\n"))
    if why:
        print(f"{why}: {' '.join(command)}", flush=True)
    return status


if __name__ == "__main__":
    arguments = sys.argv[1:]
    if arguments[:1] == ["--xml"] and len(arguments) > 2:
        arguments = with_report(arguments[2:], arguments[1])
    if not arguments or arguments[0] == "--xml":
        sys.exit(__doc__)
    sys.exit(main(arguments))
