#!/usr/bin/env python3
"""Checks a build's bill of materials (tools/release/sbom) against what the build
shows by other means:
- its components are exactly the third-party archives and objects of the
  link maps (tools/release/link_maps.py), each named after its file, with the
  file as its evidence and the exe depending on each and each on nothing;
- each component's package URL names the Debian package dpkg says holds the
  file, at the version and architecture installed, which BUILDINFO.txt lists
  too, and which the notices' section that covers the file names on its
  Packages line;
- a file that no Debian package holds (the ARM64 runtime, built on this
  machine) is named by a source package (arch=source): one of its notices
  section's Source package line, from which an installed package was built
  at that version, and which BUILDINFO.txt lists among what was built here;
  its evidence is its path in the runtime's cache folder, which starts with
  the runtime's folder (the library folder's), and neither the bill nor
  BUILDINFO.txt names the runtime by its path on this machine;
- each component's license is the License: line of the THIRD-PARTY-NOTICES
  section that covers its file;
- the exe is named with the build's version, its SHA-256, MIT, and a serial
  number made of that digest; the tools are packages BUILDINFO.txt lists,
  among them the compiler, linker, resource compiler, headers, cmake and
  ninja of the target (its triple is in the library folders' paths).
Prints each problem found and fails when there is one.

Usage, from the root of the source tree: python3 -m tests.release.check_sbom BILL BUILDINFO EXE LLD-MAP MICROSOFT-MAP NOTICES LIBRARY-FOLDER...
"""
import hashlib
import json
import re
import subprocess
import sys
import urllib.parse
from pathlib import Path

from tools.release.link_maps import contributions, is_own

PURL = re.compile(r"^pkg:deb/debian/([a-z0-9][a-z0-9+.-]+)@([^?#]+)\?arch=([a-z0-9-]+)(?:&distro=[a-z0-9.-]+)?$")


TRIPLE = re.compile(r"\b(i686|x86_64|aarch64)-w64-mingw32\b")


def notice_sections(notices):
    """(covered items, License line, binary packages of its Packages line,
    source packages of its Source package line) of each section of the
    notices: a heading is the lines from a title to the rule under it."""
    text = Path(notices).read_text(encoding="utf-8")
    sections = []
    for heading in re.findall(r"^-{20,}\n(.*?)^-{20,}$", text, re.M | re.S):
        covered = [item for line in heading.splitlines() if line.startswith("Covers: ") for item in line.split()[1:]]
        license_ = re.search(r"^License: (.+)$", heading, re.M)
        packages = [p for line in re.findall(r"^Packages: (.+)$", heading, re.M) for p in line.split(", ")]
        sources = re.findall(r"^Source package: (\S+)", heading, re.M)
        sections.append((covered, license_.group(1) if license_ else None, packages, sources))
    return sections


def expression(licenses):
    """The SPDX expression of the license a CycloneDX license list says the
    component is distributed under (its one "concluded" entry)."""
    concluded = [entry for entry in licenses
                 if "concluded" in (entry.get("acknowledgement"), entry.get("license", {}).get("acknowledgement"))]
    if len(concluded) != 1:
        return None
    return concluded[0].get("expression") or concluded[0].get("license", {}).get("id")


def dpkg(*args):
    return subprocess.run(["dpkg-query", *args], capture_output=True, text=True).stdout.strip()


def installed_sources():
    """(source package, version) of each installed package."""
    query = dpkg("-W", "-f", "${db:Status-Abbrev} ${source:Package} ${source:Version}\n")
    return {tuple(line.split()[1:]) for line in query.splitlines() if line.startswith("ii")}


def main(bill_path, buildinfo, exe, lld_map, microsoft_map, notices, *folders):
    bill = json.loads(Path(bill_path).read_text())
    record = Path(buildinfo).read_text()
    # Binary packages, "  NAME[:ARCH] VERSION"; source packages built here,
    # "  NAME VERSION: what the build took from it".
    listed = set(re.findall(r"^  ([^ :]+)(?::\S+)? (\S+)$", record, re.M))
    built_here = {(package, version): items.split(", ")
                  for package, version, items in re.findall(r"^  (\S+) (\S+): (.+)$", record, re.M)}
    problems = []

    def expect(condition, problem):
        if not condition:
            problems.append(problem)

    # The ARM64 runtime: the folder of its library folder, the one ARM64
    # link searches. A builder keeps it in a cache folder of its own, which
    # the bill and the build record leave out.
    triples = {m.group(1) for folder in folders for m in TRIPLE.finditer(folder)}
    runtime = Path(folders[0]).parent if triples == {"aarch64"} and len(folders) == 1 else None
    if runtime:
        for text, document in ((Path(bill_path).read_text(), "the bill"), (record, "BUILDINFO.txt")):
            expect(str(runtime) not in text, f"{document} names the ARM64 runtime by its path {runtime}")

    def file_of(location):
        return str(runtime.parent / location) if runtime and not Path(location).is_absolute() else location

    # The exe.
    exe_digest = hashlib.sha256(Path(exe).read_bytes()).hexdigest()
    main_component = bill["metadata"]["component"]
    version = tuple(int(part) for part in re.findall(r"\d+", str(bill.get("specVersion"))))
    expect(bill["bomFormat"] == "CycloneDX" and version >= (1, 6), "not a CycloneDX bill of version 1.6 or later")
    expect((main_component["name"], main_component["version"], expression(main_component["licenses"]))
           == ("zelb-import", Path(lld_map).with_name("version.txt").read_text().strip(), "MIT"),
           f"the exe is named {main_component['name']} {main_component['version']}, "
           f"{expression(main_component['licenses'])}")
    expect({"alg": "SHA-256", "content": exe_digest} in main_component["hashes"], "the exe's SHA-256 is not given")
    variant = "89ab"[int(exe_digest[16], 16) % 4]
    expect(bill["serialNumber"] == f"urn:uuid:{exe_digest[:8]}-{exe_digest[8:12]}-4{exe_digest[13:16]}-"
           f"{variant}{exe_digest[17:20]}-{exe_digest[20:32]}",
           f"serial number {bill['serialNumber']} is not made of the exe's SHA-256")

    # The components against the link maps: archives by name, objects by path.
    in_maps = {source for source in contributions(lld_map, microsoft_map, folders) if not is_own(source)}
    components = bill.get("components", [])
    named = {}
    for component in components:
        locations = [o["location"] for o in component.get("evidence", {}).get("occurrences", [])]
        if len(locations) != 1 or Path(locations[0]).name != component["name"]:
            problems.append(f"{component['name']}: not one file of that name as evidence: {locations}")
            continue
        named[component["name"] if component["name"].endswith(".a") else file_of(locations[0])] = component
    for missing in sorted(in_maps - set(named)):
        problems.append(f"in the link maps but not in the bill: {missing}")
    for extra in sorted(set(named) - in_maps):
        problems.append(f"in the bill but not in the link maps: {extra}")

    sections = notice_sections(notices)
    for key, component in sorted(named.items()):
        evidence = component["evidence"]["occurrences"][0]["location"]
        location = file_of(evidence)
        purl = PURL.match(component.get("purl", ""))
        if not purl:
            problems.append(f"{key}: package URL {component.get('purl')} is not pkg:deb/debian/NAME@VERSION?arch=ARCH")
            continue
        package, version, arch = purl.group(1), urllib.parse.unquote(purl.group(2)), purl.group(3)
        notice_key = TRIPLE.sub("<triple>", key)
        covering = [section for section in sections if notice_key in section[0]]
        owners = subprocess.run(["dpkg", "-S", location], capture_output=True, text=True).stdout.split(": ")[0]
        if arch == "source":
            expect(runtime and evidence.startswith(f"{runtime.name}/") and Path(location).is_file(),
                   f"{key}: evidence {evidence} is no file of the runtime {runtime} by its path in its cache folder")
            expect(not owners, f"{key}: dpkg says {location} is in {owners}, not built here from {package}")
            expect((package, version) in installed_sources(),
                   f"{key}: no installed package is built from the source package {package} {version}")
            expect(any(item == component["name"] or item.endswith("/" + component["name"])
                       for item in built_here.get((package, version), [])),
                   f"{key}: BUILDINFO.txt does not list {component['name']} as built here from {package} {version}")
            expect([package in sources for _, _, _, sources in covering] == [True],
                   f"{key}: the notices covering it name no source package {package}")
        else:
            expect(package in owners.replace(",", " ").split(),
                   f"{key}: dpkg says {location} is in {owners}, not {package}")
            expect((version, arch) == tuple(dpkg("-W", "-f", "${Version} ${Architecture}", package).split()),
                   f"{key}: {package} {version} {arch} is not what is installed")
            expect((package, version) in listed, f"{key}: BUILDINFO.txt does not list {package} {version}")
            expect([package in packages for _, _, packages, _ in covering] == [True],
                   f"{key}: the notices covering it name no package {package}")
        expect(version == component["version"], f"{key}: version {component['version']} is not the package's {version}")
        licenses = [license_ for _, license_, _, _ in covering]
        expect(licenses == [expression(component["licenses"])],
               f"{key}: license {expression(component['licenses'])}, the notices covering it say {licenses}")

    refs = [c["bom-ref"] for c in components]
    expect(sorted(bill["dependencies"], key=lambda d: d["ref"]) == sorted(
        [{"ref": main_component["bom-ref"], "dependsOn": sorted(refs)}] + [{"ref": r, "dependsOn": []} for r in refs],
        key=lambda d: d["ref"]), "the dependencies are not the exe on each component and each on nothing")

    # The tools: packages of the build record, the toolchain's among them;
    # a source package's among what was built here.
    tools = {(t["name"], t["version"], "arch=source" in t.get("purl", ""))
             for t in bill["metadata"]["tools"]["components"]}
    for name, version, source in sorted(tools):
        expect((name, version) in (built_here if source else listed),
               f"tool {name} {version} is not in BUILDINFO.txt as a {'source' if source else 'binary'} package")
    if triples == {"aarch64"}:
        # ARM64: LLVM's resource compiler; mingw-w64's headers and libc++'s,
        # from the runtime built here at the installed versions.
        expected = [(package, dpkg("-W", "-f", "${Version}", package), False)
                    for package in ("clang-16", "lld-16", "llvm-16", "cmake", "ninja-build")]
        expected += [(*dpkg("-W", "-f", "${source:Package} ${source:Version}", package).split(), True)
                     for package in ("mingw-w64-common", "clang-16")]
    else:
        target = "i686" if triples == {"i686"} else "x86-64"
        expected = [(package, dpkg("-W", "-f", "${Version}", package), False)
                    for package in ("clang-16", "lld-16", f"binutils-mingw-w64-{target}", "mingw-w64-common",
                                    f"g++-mingw-w64-{target}-posix", "cmake", "ninja-build")]
    for tool in expected:
        expect(tool in tools, f"the tools lack {tool[0]} {tool[1]}{' (source)' if tool[2] else ''}")

    for key, component in sorted(named.items()):
        print(f"{component['name']:16} {component['purl']:70} {expression(component['licenses'])}")
    for problem in problems:
        print("PROBLEM:", problem)
    if problems:
        sys.exit(f"{bill_path}: {len(problems)} problems")


if __name__ == "__main__":
    if len(sys.argv) < 8:
        sys.exit(__doc__)
    main(*sys.argv[1:])
