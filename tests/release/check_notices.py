#!/usr/bin/env python3
"""Checks that THIRD-PARTY-NOTICES.txt names exactly what the link put into
the exe, as the link maps show it (tools/release/link_maps.py). Each section of the
notices lists what it covers on a line "Covers: ...": archives by name,
objects by path with the target's triple as <triple>. Prints what the exe
holds and from where; fails naming what no notice covers, and what a notice
covers that the exe no longer holds (a section with nothing linked under it
would be a notice for code the exe does not carry).

Usage, from the root of the source tree: python3 -m tests.release.check_notices LLD-MAP MICROSOFT-MAP NOTICES LIBRARY-FOLDER...
"""
import re
import sys
from pathlib import Path

from tools.release.link_maps import contributions, is_own


def sections(notices):
    """Each section's title (the line after its opening rule) and the items
    of its Covers lines."""
    found = {}
    title = None
    lines = Path(notices).read_text(encoding="utf-8").splitlines()
    for previous, line in zip([""] + lines, lines):
        if previous.startswith("-----") and not line.startswith("-----"):
            title = line
            found[title] = set()
        elif line.startswith("Covers: ") and title is not None:
            found[title].update(line.split()[1:])
    return found


def main(lld_map, microsoft_map, notices, *folders):
    covers = sections(notices)
    covered = set().union(*covers.values()) if covers else set()

    sources = {}
    for source, size in contributions(lld_map, microsoft_map, folders).items():
        if is_own(source):
            continue
        # An object given by path, such as crt2.o, is named for every target.
        key = re.sub(r"\b(i686|x86_64|aarch64)-w64-mingw32\b", "<triple>", source)
        sources[key] = sources.get(key, 0) + size

    for key, size in sorted(sources.items()):
        print(f"{'covered  ' if key in covered else 'UNCOVERED'} {key}: {size} bytes")
    problems = []
    missing = sorted(set(sources) - covered)
    if missing:
        problems.append("no notice covers " + ", ".join(missing))
    for title, items in covers.items():
        gone = sorted(items - set(sources))
        if gone:
            problems.append(f"section '{title}' covers what the exe does not hold: " + ", ".join(gone))
    if not sources:
        problems.append(f"{lld_map}: no third-party code found; is this lld's map?")
    if problems:
        sys.exit(f"{notices}: " + "; ".join(problems))


if __name__ == "__main__":
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    main(*sys.argv[1:])
