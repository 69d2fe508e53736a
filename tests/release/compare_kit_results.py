#!/usr/bin/env python3
"""Compares a test kit's run with ctest's run of the same build, case by
case: the runner's JUnit file against the GoogleTest reports that ctest's
runs wrote (tests/run_gtest.py --xml). Each case of each program must have
the same outcome in both, except the cases that only ctest's set-up enables
(ONLY_CTEST below), which the kit may skip. A case that one side has and the
other lacks is a difference too: a kit that lost a program or a case fails.
Prints both sides' counts, then each difference.

Usage: python3 -m tests.release.compare_kit_results KIT-JUNIT CTEST-REPORT-FOLDER
"""
import sys
import xml.etree.ElementTree as ElementTree
from pathlib import Path

# The programs the kit runs, each compared with ctest's report of the same
# name: the lines of tests/kit/programs.txt that are not comments, as the
# build reads them (tests/kit/CMakeLists.txt).
PROGRAMS = [line for line in (Path(__file__).resolve().parents[1] / "kit" / "programs.txt").read_text().splitlines()
            if line and not line.startswith("#")]

# Cases that need what ctest's build makes on the Linux side, where Wine
# cannot make it itself. On Windows the cases make their own.
ONLY_CTEST = {
    ("platform_tests", "PresenceTest.FollowsSymbolicLinks"): "symbolic links made on the Linux side (ZELB_LINKS)",
    ("e2e_tests", "HostileTest.LinkedFoldersAndLinkLoops"): "symbolic links made on the Linux side (ZELB_E2E_LINKS)",
    ("e2e_tests", "LauncherTest.UnsetOrRelativeFoldersNeverStartAPlantedProgram"):
        "drive Q: as a link in Wine's dosdevices folder (ZELB_DRIVE_Q)",
}


def outcome(case):
    """passed, failed or skipped, as GoogleTest and JUnit mark a case."""
    if case.find("failure") is not None or case.find("error") is not None:
        return "failed"
    if case.find("skipped") is not None or case.get("result") == "skipped":
        return "skipped"
    return "passed"


def cases(root, program=None):
    """{(program, Suite.Case): outcome} of a GoogleTest report (program
    given) or of the runner's JUnit file, whose suites are named
    PROGRAM.Suite. Cases GoogleTest did not run (disabled) are left out."""
    found = {}
    for suite in root.iter("testsuite"):
        owner, _, name = suite.get("name").partition(".") if program is None else (program, "", suite.get("name"))
        for case in suite.iter("testcase"):
            if case.get("status") == "notrun":
                continue
            found[(owner, name + "." + case.get("name"))] = outcome(case)
    return found


def counts(results):
    return ", ".join(f"{sum(1 for o in results.values() if o == kind)} {kind}" for kind in ("passed", "failed", "skipped"))


def main(kit_junit, reports):
    kit = {key: value for key, value in cases(ElementTree.parse(kit_junit).getroot()).items() if key[0] in PROGRAMS}
    ctest = {}
    for program in PROGRAMS:
        report = Path(reports) / f"{program}.xml"
        if not report.exists():
            sys.exit(f"FAILED: ctest wrote no report {report}")
        ctest.update(cases(ElementTree.parse(report).getroot(), program))
    print(f"kit:   {counts(kit)}")
    print(f"ctest: {counts(ctest)}")
    differences = []
    for key in sorted(set(kit) | set(ctest)):
        ours, theirs = kit.get(key, "missing"), ctest.get(key, "missing")
        if ours == theirs:
            continue
        if key in ONLY_CTEST and theirs == "passed" and ours == "skipped":
            print(f"  as expected, {key[0]} {key[1]}: skipped in the kit, passed in ctest, which gives it "
                  f"{ONLY_CTEST[key]}")
            continue
        differences.append(f"{key[0]} {key[1]}: {ours} in the kit, {theirs} in ctest")
    for difference in differences:
        print(f"FAILED {difference}")
    return 1 if differences else 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    sys.exit(main(*sys.argv[1:]))
