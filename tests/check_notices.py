#!/usr/bin/env python3
"""Checks that THIRD-PARTY-NOTICES.txt covers every library whose code the
link put into the exe, as the link maps show it (scripts/link_maps.py). Each
section of the notices lists what it covers on a line "Covers: ...":
archives by name, objects by path with the target's triple as <triple>.
Prints what the exe holds and from where; fails naming what no notice covers.

Usage: check_notices.py LLD-MAP MICROSOFT-MAP NOTICES LIBRARY-FOLDER...
"""
import re
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "scripts"))
from link_maps import contributions, is_own  # noqa: E402


def main(lld_map, microsoft_map, notices, *folders):
    covered = set()
    for line in open(notices, encoding="utf-8"):
        if line.startswith("Covers: "):
            covered.update(line.split()[1:])

    sources = {}
    for source, size in contributions(lld_map, microsoft_map, folders).items():
        if is_own(source):
            continue
        # An object given by path, such as crt2.o, is named for both targets.
        key = re.sub(r"\b(i686|x86_64)-w64-mingw32\b", "<triple>", source)
        sources[key] = sources.get(key, 0) + size

    for key, size in sorted(sources.items()):
        print(f"{'covered  ' if key in covered else 'UNCOVERED'} {key}: {size} bytes")
    missing = sorted(set(sources) - covered)
    if missing:
        sys.exit(f"{notices} covers no notice for: " + ", ".join(missing))
    if not sources:
        sys.exit(f"{lld_map}: no third-party code found; is this lld's map?")


if __name__ == "__main__":
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    main(*sys.argv[1:])
