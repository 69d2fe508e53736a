#!/usr/bin/env python3
"""Checks that a notices file names exactly what the link put into the
programs shipped with it, as their link maps show it
(tools/release/link_maps.py): THIRD-PARTY-NOTICES.txt against the exe, and
the test kit's notices against every program of the kit.

Each section of the notices lists what it covers on lines "Covers: ...":
archives by name, objects by path with the target's triple as <triple> and
the ARM64 runtime's folder (tools/cross/arm64-runtime) as <arm64-runtime>.
A line "Covers (x86, x64): ..." covers its items on those architectures
only. Prints, section by section, what the programs of this architecture
hold and how many bytes; fails naming what no section covers on it, what a
section covers on it that no program holds (a notice for code none of them
carries), and a section that covers nothing at all.

Usage, from the root of the source tree:
  python3 -m tests.release.check_notices --notices FILE --arch x86|x64|arm64 [--runtime FOLDER]
                                         [--folder LIBRARY-FOLDER]... LLD-MAP...
Each program's map in Microsoft's form is beside its lld map, as NAME.libmap.
"""
import argparse
import re
import sys
from pathlib import Path

from tools.release.link_maps import contributions, is_own

ARCHITECTURES = ("x86", "x64", "arm64")
COVERS = re.compile(r"^Covers(?: \(([^)]*)\))?: (.*)$")


def sections(notices):
    """Each section's title (the first line of its heading, which stands
    between two rules), with the items of its Covers lines by architecture."""
    found = {}
    text = Path(notices).read_text(encoding="utf-8")
    for heading in re.findall(r"^-{20,}\n(.*?)^-{20,}$", text, re.M | re.S):
        title = heading.splitlines()[0]
        found[title] = {arch: set() for arch in ARCHITECTURES}
        for m in filter(None, map(COVERS.match, heading.splitlines())):
            named = [arch.strip().lower() for arch in m.group(1).split(",")] if m.group(1) else ARCHITECTURES
            for arch in named:
                if arch not in ARCHITECTURES:
                    sys.exit(f"{notices}: section '{title}' covers on '{arch}', which is none of {', '.join(ARCHITECTURES)}")
                found[title][arch].update(m.group(2).split())
    return found


def held(lld_map, folders, runtime):
    """Bytes per third-party archive or object in one program, under the key
    the notices name it by."""
    sources = {}
    for source, size in contributions(lld_map, Path(lld_map).with_suffix(".libmap"), folders).items():
        if is_own(source):
            continue
        if runtime and source.startswith(runtime.rstrip("/") + "/"):
            source = "<arm64-runtime>" + source[len(runtime.rstrip("/")):]
        key = re.sub(r"\b(i686|x86_64|aarch64)-w64-mingw32\b", "<triple>", source)
        sources[key] = sources.get(key, 0) + size
    return sources


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--notices", required=True)
    parser.add_argument("--arch", required=True, choices=ARCHITECTURES)
    parser.add_argument("--runtime", help="the ARM64 runtime's folder, named <arm64-runtime> in the notices")
    parser.add_argument("--folder", action="append", default=[], help="a folder the links searched for libraries")
    parser.add_argument("maps", nargs="+", metavar="LLD-MAP")
    args = parser.parse_args()

    covers = sections(args.notices)
    problems = []
    # Key -> {program: bytes}.
    holders = {}
    for lld_map in args.maps:
        program = Path(lld_map).stem
        sources = held(lld_map, args.folder, args.runtime)
        if not sources:
            problems.append(f"{lld_map}: no third-party code found; is this lld's map?")
        for key, size in sources.items():
            holders.setdefault(key, {})[program] = size
    programs = sorted(Path(lld_map).stem for lld_map in args.maps)
    print(f"{args.arch}, {len(programs)} program{'s' if len(programs) > 1 else ''}: {' '.join(programs)}")

    def line(key, mark):
        by_program = holders[key]
        where = ("" if len(programs) == 1 else f" in all {len(programs)}" if len(by_program) == len(programs)
                 else f" in {len(by_program)}: " + " ".join(sorted(by_program)))
        print(f"  {mark} {key}: {sum(by_program.values())} bytes{where}")

    covered = {}
    for title, by_arch in covers.items():
        if not any(by_arch.values()):
            problems.append(f"section '{title}' covers nothing")
        items = by_arch[args.arch]
        if not items:
            continue
        print(title)
        for key in sorted(items & set(holders)):
            line(key, "covered  ")
            covered.setdefault(key, []).append(title)
        gone = sorted(items - set(holders))
        for key in gone:
            print(f"  GONE      {key}: in no program")
        if gone:
            problems.append(f"section '{title}' covers on {args.arch} what no program holds: " + ", ".join(gone))
    missing = sorted(set(holders) - set(covered))
    if missing:
        print("(no section)")
        for key in missing:
            line(key, "UNCOVERED")
        problems.append(f"no notice covers on {args.arch}: " + ", ".join(missing))
    for key, titles in sorted(covered.items()):
        if len(titles) > 1:
            problems.append(f"{key} is covered by more than one section: " + ", ".join(f"'{t}'" for t in titles))
    if problems:
        sys.exit(f"{args.notices}: " + "; ".join(problems))


if __name__ == "__main__":
    main()
