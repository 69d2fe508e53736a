"""Checks that a preset's Windows programs really ran under the Wine and on
the architecture it names: a preset run by the wrong Wine would pass, since
the cases only one Wine can show skip themselves under the other.

    python3 -m tests.check_preset_system ARCH EMULATOR... run_tests.exe

ARCH is the build's (x86, x64 or arm64); the Wine is the one ZELB_WINE names
(8 when unset), as tools/cross/wine-run reads it. The test kit's runner,
started with --system through the emulator, says what it sees from inside:
the version that Wine's ntdll gives (wine_get_version) and the machine with
the architecture of its own process. Exits 77 (skipped) when the emulator
skips.
"""

import os
import re
import subprocess
import sys

# What the runner's machine line must say for each build: the machine, then
# its own process.
MACHINES = {
    "x64": "x64; this process x64",
    "x86": "x64; this process x86 (WOW64)",
    "arm64": "ARM64; this process ARM64",
}
SKIPPED = 77


def field(output, name):
    """The value of the runner's line `name:`, or None."""
    match = re.search(rf"^{name}:\s+(.*?)\r?$", output, re.MULTILINE)
    return match.group(1) if match else None


def main(arch, command):
    wine = os.environ.get("ZELB_WINE") or "8"
    run = subprocess.run(command + ["--system"], stdin=subprocess.DEVNULL, capture_output=True, text=True,
                         errors="replace")
    if run.returncode == SKIPPED:
        sys.stderr.write(run.stderr)
        return SKIPPED
    problems = []
    if run.returncode != 0:
        problems.append(f"the runner ended with status {run.returncode}")
    version = field(run.stdout, "Wine")
    machine = field(run.stdout, "machine")
    if version is None or not re.match(rf"{re.escape(wine)}\.\d", version):
        problems.append(f"Wine {wine} is named (ZELB_WINE), but the programs ran under: {version}")
    if machine != MACHINES[arch]:
        problems.append(f"the {arch} build must run as \"{MACHINES[arch]}\", but ran as: {machine}")
    if problems:
        print("\n".join(problems) + "\n---- the runner's output ----\n" + run.stdout + run.stderr)
        return 1
    print(f"ran under Wine {version}, on {machine}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2:]))
