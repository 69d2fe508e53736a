#!/usr/bin/env python3
"""Checks that THIRD-PARTY-NOTICES.txt covers every library whose code the
link put into the exe. The link maps name each piece: lld's map every input
section with its object (an archive member by its own name only), the map in
Microsoft's form the library of each member with a public symbol; a member
without one is looked up in the archives of the folders the link searched.
Each section of the notices lists what it covers on a line "Covers: ...":
archives by name, objects by path with the target's triple as <triple>.
Prints what the exe holds and from where; fails naming what no notice covers.

Usage: check_notices.py LLD-MAP MICROSOFT-MAP NOTICES LIBRARY-FOLDER...
"""
import re
import sys
from pathlib import Path


def members(archive):
    """The member names of a GNU or BSD-style ar archive, from its headers."""
    names = []
    with open(archive, "rb") as ar:
        if ar.read(8) != b"!<arch>\n":
            return names
        long_names = b""
        while header := ar.read(60):
            name, size = header[:16].decode().rstrip(), int(header[48:58])
            data = ar.read(size + size % 2)
            if name == "//":
                long_names = data
            elif name.startswith("/") and name[1:].isdigit():
                start = int(name[1:])
                names.append(long_names[start:long_names.index(b"/\n", start)].decode())
            elif name not in ("/", "/SYM64/"):
                names.append(name.rstrip("/"))
    return names


def archives_holding(member, folders):
    return sorted({archive.name for folder in folders for archive in Path(folder).glob("*.a")
                   if member in members(archive)})


def main(lld_map, microsoft_map, notices, *folders):
    covered = set()
    for line in open(notices, encoding="utf-8"):
        if line.startswith("Covers: "):
            covered.update(line.split()[1:])

    # "Lib:Object" in the public symbols' table: the archive of a member.
    library_of = {}
    text = open(microsoft_map, encoding="utf-8", errors="replace").read()
    for lib, member in re.findall(r"\s(lib[^\s:]+):(\S+)$", text.split("Publics by Value", 1)[1], re.M):
        library_of[member] = lib + ".a"

    sources = {}
    for line in open(lld_map, encoding="utf-8", errors="replace"):
        m = re.match(r"^[0-9a-f]+ ([0-9a-f]+) +\d+ {9}(\S.*):\([^)]*\)$", line.rstrip("\n"))
        if not m:
            continue
        source = m.group(2)
        if "/CMakeFiles/" in "/" + source or source.endswith(".res"):
            continue  # the program's own code and resources
        if source.startswith("/"):
            # An object given by path, such as crt2.o, named for both targets.
            key = re.sub(r"\b(i686|x86_64)-w64-mingw32\b", "<triple>", source)
        else:
            if source not in library_of:
                holders = archives_holding(source, folders)
                library_of[source] = holders[0] if len(holders) == 1 else f"{source} (in {holders or 'no archive'})"
            key = library_of[source]
        sources[key] = sources.get(key, 0) + int(m.group(1), 16)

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
