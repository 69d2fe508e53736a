#!/usr/bin/env python3
"""What the link put into an exe, read from the two maps the launcher's link
writes: lld's own map, which lists every input section with its size and its
object (an archive member by its own name only), and the map in Microsoft's
form, whose table of public symbols names the library of each member. A
member without a public symbol is looked up in the archives of the folders
the link searched. A member of a short import library (llvm-dlltool's kind:
a header that names a DLL and a function, no sections) has no input section
in either map, as the linker makes its import data itself; its public
symbols in the Microsoft map still name it, with its library.

Used by tests/release/check_notices.py, bench/report.py and, as a program, by
tools/release/buildinfo:
  link_maps.py LLD-MAP MICROSOFT-MAP LIBRARY-FOLDER...
prints the path of every object and archive of the toolchain that put code
or data into the exe, one a line.
"""
import re
import sys
from pathlib import Path

# lld's map: a line per input section, "address size align  object:(section)",
# each followed by the symbols it defines, "address size align  name".
INPUT_SECTION = re.compile(r"^([0-9a-f]+) ([0-9a-f]+) +\d+ {9}(\S.*):\(([^)]*)\)$")
SYMBOL = re.compile(r"^([0-9a-f]+) [0-9a-f]+ +\d+ {17}(\S+)$")


def input_sections(lld_map):
    """(address, size, object, section) of each input section in lld's map;
    addresses are relative to the image base."""
    for line in Path(lld_map).read_text(errors="replace").splitlines():
        if m := INPUT_SECTION.match(line):
            yield int(m.group(1), 16), int(m.group(2), 16), m.group(3), m.group(4)


def symbol_addresses(lld_map):
    """The address of each symbol in lld's map, by its C name (without the
    leading underscore of 32-bit x86)."""
    return {m.group(2).lstrip("_"): int(m.group(1), 16)
            for m in map(SYMBOL.match, Path(lld_map).read_text(errors="replace").splitlines()) if m}


def archive_members(archive):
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


def is_own(source):
    """Whether an input is the program's own object or resource, an archive
    of the project's own (libzelb_*.a), or the object that link-time
    optimisation made of the program's own code (no archive of the
    toolchain holds code to optimise so)."""
    return ("/CMakeFiles/" in "/" + source or source.endswith(".res") or re.search(r"\.lto(\.\d+)?\.obj$", source)
            or re.search(r"(^|/)libzelb_[^/]*\.a$", source))


# The Microsoft map's public symbols: "section:offset  name  Rva+Base  Lib:Object",
# the last "libX:MEMBER" for an archive member.
PUBLIC = re.compile(r"^ [0-9a-f]{4}:[0-9a-f]{8} +(\S+) +([0-9a-f]+) +(lib[^\s:]+):(\S+)$", re.M)
# An output section in lld's map: "address size align name".
OUTPUT_SECTION = re.compile(r"^([0-9a-f]+) ([0-9a-f]+) +\d+ (\S+)$", re.M)


def short_imports(lld_map, microsoft_map, members):
    """Bytes per archive of the short import members the maps show, those
    with public symbols but no input section (their names not among
    members). lld makes for each of them what the Microsoft map names: for
    __imp_NAME, the address slot of the import (a pointer, as wide as the
    map's addresses), with a lookup entry of the same size and the hint and
    name entry (2 bytes, the name, a NUL, to an even size); for a NAME
    without that prefix, the thunk that jumps through the slot, which runs
    to the next symbol or to the end of its output section. The import
    directory entry and DLL name that all of a DLL's imports share are not
    counted."""
    text = Path(microsoft_map).read_text(errors="replace")
    publics = text.split("Publics by Value", 1)[-1]
    imports = [(name, int(address, 16), lib + ".a") for name, address, lib, member in PUBLIC.findall(publics)
               if member not in members]
    if not imports:
        return {}
    base = int(re.search(r"Preferred load address is ([0-9a-f]+)", text).group(1), 16)
    pointer = 8 if base > 0xFFFFFFFF else 4
    sections = [(int(start, 16), int(start, 16) + int(size, 16))
                for start, size, _ in OUTPUT_SECTION.findall(Path(lld_map).read_text(errors="replace"))]
    symbols = sorted({int(address, 16) - base for address in re.findall(r"^ [0-9a-f]{4}:[0-9a-f]{8} +\S+ +([0-9a-f]+)",
                                                                        text, re.M)})
    sizes = {}
    for name, address, library in imports:
        rva = address - base
        if name.startswith("__imp_"):
            size = 2 * pointer + (2 + len(name) - len("__imp_") + 1 + 1) // 2 * 2
        else:
            end = min(end for start, end in sections if start <= rva < end)
            size = min([a for a in symbols if a > rva] + [end]) - rva
        sizes[library] = sizes.get(library, 0) + size
    return sizes


def contributions(lld_map, microsoft_map, folders=(), zero_filled=True):
    """Bytes per input: an object given by path under its path, an archive
    member under its archive's name (libX.a), the program's own objects under
    their paths as lld gives them. zero_filled=False leaves out zero-filled
    data, which takes no bytes in the file. A member whose archive cannot be
    told stays under its own name, marked so."""
    publics = Path(microsoft_map).read_text(errors="replace").split("Publics by Value", 1)[-1]
    library_of = {member: lib + ".a" for lib, member in re.findall(r"\s(lib[^\s:]+):(\S+)$", publics, re.M)}
    sizes = {}
    members = set()
    for _, size, source, section in input_sections(lld_map):
        members.add(source)
        if not zero_filled and section.startswith(".bss"):
            continue
        if not source.startswith("/") and not is_own(source):
            if source not in library_of:
                holders = sorted({archive.name for folder in folders for archive in Path(folder).glob("*.a")
                                  if source in archive_members(archive)})
                library_of[source] = holders[0] if len(holders) == 1 else f"{source} (in {holders or 'no archive'})"
            source = library_of[source]
        sizes[source] = sizes.get(source, 0) + size
    for library, size in short_imports(lld_map, microsoft_map, members).items():
        sizes[library] = sizes.get(library, 0) + size
    return sizes


def toolchain_files(lld_map, microsoft_map, folders):
    """The paths of the toolchain's objects and archives the exe holds: an
    archive is taken from the first folder that has it, as the link does."""
    paths = set()
    for source in contributions(lld_map, microsoft_map, folders):
        if source.startswith("/"):
            paths.add(source)
        elif not is_own(source):
            found = [Path(folder) / source for folder in folders if (Path(folder) / source).is_file()]
            paths.add(str(found[0]) if found else source)
    return sorted(paths)


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    print("\n".join(toolchain_files(sys.argv[1], sys.argv[2], sys.argv[3:])))
