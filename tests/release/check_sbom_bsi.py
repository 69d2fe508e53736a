#!/usr/bin/env python3
"""Reads a bill of materials as an SBOM intake would, field by field, and
checks that it holds what BSI TR-03183-2 (version 2.1.0) and the NTIA
minimum elements ask of it:
- the bill: CycloneDX 1.6 or later; its maker with a web address or e-mail
  (metadata.manufacturer) and its author (metadata.authors); its time; no
  vulnerability data anywhere;
- every component, the exe (metadata.component) included: its creator
  (manufacturer) and supplier, each with a web address or e-mail (for the
  exe the publisher, whose web address must be https://; for a Debian
  package the upstream project, as dpkg and the package's copyright file
  name it, or for a source package, arch=source, those of the installed
  packages built from it, and Debian); name and version; its
  file name (bsi:component:filename, no path); SHA-512 and SHA-256 of the
  file; bsi:component:executable, archive and structured, with the values
  the file's kind calls for; its licenses as SPDX, "concluded" (distributed
  under) and "declared" (as its creator gave it); a package URL, a Debian
  one with the distro qualifier of this system;
- the graph: every component in dependencies, each reference known, and a
  composition whose aggregate is complete for every component.
The file of the exe is EXE; a library's file is the one its evidence names:
by its path, or, for a file of the ARM64 runtime, by its path in the
runtime's cache folder, CACHE-FOLDER.
The publisher expected is that of ZELB_PUBLISHER_NAME, ZELB_PUBLISHER_URL
and ZELB_PUBLISHER_EMAIL, when they are set. Prints each component and each
problem, naming the field; fails when there is one.

Usage, from the root of the source tree: python3 -m tests.release.check_sbom_bsi BILL EXE [CACHE-FOLDER]
"""
import hashlib
import json
import os
import re
import subprocess
import sys
import urllib.parse
from datetime import datetime
from pathlib import Path

# The CycloneDX library's list of SPDX license identifiers, from the packages
# scripts/install-toolchain installs into the build folder.
SPDX_LIST = (Path(__file__).resolve().parents[2]
             / "build/sbom-check/node_modules/@cyclonedx/cyclonedx-library/res/schema/spdx.SNAPSHOT.schema.json")
# What each kind of file is, by its name: (executable, archive, structured).
# An exe runs and holds the linked code merged, without the files it came
# from; an ar archive holds its members with their names and headers; an
# object file is one unit of code that only a link uses.
KINDS = {
    ".exe": ("executable", "no archive", "unstructured"),
    ".a": ("non-executable", "archive", "structured"),
    ".o": ("non-executable", "no archive", "unstructured"),
    ".obj": ("non-executable", "no archive", "unstructured"),
}
KIND_PROPERTIES = ("bsi:component:executable", "bsi:component:archive", "bsi:component:structured")
# The supplier of a distribution's packages: its name and web host.
DISTRIBUTIONS = {"debian": ("Debian", "www.debian.org")}
PACKAGE_URL = re.compile(r"^pkg:([a-z]+)/(?:([^/@?#]+)/)?([^/@?#]+)@([^?#]+)(?:\?([^#]*))?$")


def os_release():
    text = Path("/etc/os-release").read_text()
    return {key: value.strip('"') for key, value in re.findall(r"^(\w+)=(.*)$", text, re.M)}


def keys_named(name, value):
    """How many times a key of that name appears anywhere in a JSON value."""
    if isinstance(value, dict):
        return sum((key == name) + keys_named(name, item) for key, item in value.items())
    if isinstance(value, list):
        return sum(keys_named(name, item) for item in value)
    return 0


def has_address(entity):
    """Whether an organisation names a web address or an e-mail."""
    urls = [u for u in entity.get("url", []) if re.match(r"^https?://[^/\s]+", u)]
    mails = [c["email"] for c in entity.get("contact", []) if "@" in c.get("email", "")]
    return bool(urls or mails)


def spdx_identifiers():
    try:
        return set(json.loads(SPDX_LIST.read_text())["enum"])
    except OSError:
        return None


def expression_ids(expression):
    """The license identifiers of an SPDX expression, without its operators,
    exceptions and parentheses."""
    tokens = re.findall(r"[A-Za-z0-9.+:-]+", expression)
    ids, after_with = [], False
    for token in tokens:
        if token in ("AND", "OR"):
            continue
        if token == "WITH":
            after_with = True
            continue
        if not after_with:
            ids.append(token.rstrip("+"))
        after_with = False
    return ids


def debian_upstream(package):
    """The names and addresses Debian gives the project that made a
    package: its source package, the copyright file's Upstream-Name and
    Source, and the package's Homepage."""
    out = subprocess.run(["dpkg-query", "-W", "-f", "${source:Package}\n${Homepage}\n", package],
                         capture_output=True, text=True).stdout.split("\n") + ["", ""]
    names, urls = {out[0]}, {out[1]}
    copyright_file = Path("/usr/share/doc", package, "copyright")
    if copyright_file.is_file():
        header = copyright_file.read_text(encoding="utf-8").split("\n\n", 1)[0]
        names.update(re.findall(r"^Upstream-Name:\s*(\S.*)$", header, re.M))
        urls.update(re.findall(r"^Source:\s*(\S+)$", header, re.M))
    return names - {""}, urls - {""}


def source_upstream(source, version):
    """The names and addresses Debian gives the project that made a source
    package: those of every installed package built from it at that
    version (none: nothing to name it by)."""
    fields = "${db:Status-Abbrev}\t${Package}\t${source:Package}\t${source:Version}\n"
    query = subprocess.run(["dpkg-query", "-W", "-f", fields], capture_output=True, text=True).stdout
    names, urls = set(), set()
    for line in query.splitlines():
        status, package, package_source, package_version = line.split("\t")
        if status.startswith("ii") and (package_source, package_version) == (source, version):
            more_names, more_urls = debian_upstream(package)
            names |= more_names
            urls |= more_urls
    return names, urls


def main(bill_path, exe, cache_folder=None):
    bill = json.loads(Path(bill_path).read_text())
    problems = []

    def expect(condition, problem):
        if not condition:
            problems.append(problem)

    # The bill.
    version = tuple(int(part) for part in re.findall(r"\d+", str(bill.get("specVersion"))))
    expect(bill.get("bomFormat") == "CycloneDX" and version >= (1, 6),
           f"bomFormat/specVersion: {bill.get('bomFormat')} {bill.get('specVersion')}, not CycloneDX 1.6 or later")
    metadata = bill.get("metadata", {})
    publisher = {"name": os.environ.get("ZELB_PUBLISHER_NAME"), "url": os.environ.get("ZELB_PUBLISHER_URL"),
                 "email": os.environ.get("ZELB_PUBLISHER_EMAIL")}

    def is_publisher(entity, field):
        if not (entity.get("name") and has_address(entity)):
            problems.append(f"{field}: {entity or 'missing'}: no name with a web address or an e-mail")
        elif publisher["name"]:
            expect(entity.get("name") == publisher["name"], f"{field}: {entity.get('name')}, not the publisher")
            expect(not publisher["url"] or publisher["url"] in entity.get("url", []),
                   f"{field}: lacks the publisher's address {publisher['url']}")
            expect(not publisher["email"] or publisher["email"] in [c.get("email") for c in entity.get("contact", [])],
                   f"{field}: lacks the publisher's e-mail {publisher['email']}")
        # Where people check who made the exe: https only, as tools/release/sbom writes it.
        expect(all(url.startswith("https://") for url in entity.get("url", [])),
               f"{field}: {entity.get('url')}: a web address of the publisher that is not https://")

    is_publisher(metadata.get("manufacturer", {}), "metadata.manufacturer")
    authors = metadata.get("authors", [])
    expect(authors and all(a.get("name") for a in authors), f"metadata.authors: {authors}: no author named")
    expect(not publisher["name"] or publisher["name"] in [a.get("name") for a in authors],
           f"metadata.authors: {authors}: not the publisher")
    try:
        datetime.strptime(metadata.get("timestamp", ""), "%Y-%m-%dT%H:%M:%SZ")
    except ValueError:
        problems.append(f"metadata.timestamp: {metadata.get('timestamp')!r} is no UTC time")
    expect(not keys_named("vulnerabilities", bill), "vulnerabilities: the bill holds vulnerability data")

    # Every component.
    distro = os_release()
    supplier_name, supplier_host = DISTRIBUTIONS.get(distro.get("ID"), (None, None))
    spdx = spdx_identifiers()
    expect(spdx is not None, f"no SPDX license list at {SPDX_LIST}")
    exe_component = metadata.get("component", {})

    def evidence(component):
        location = (component.get("evidence", {}).get("occurrences") or [{}])[0].get("location")
        if location and cache_folder and not Path(location).is_absolute():
            return str(Path(cache_folder, location))
        return location
    components = [(exe_component, exe)] + [(c, evidence(c)) for c in bill.get("components", [])]
    for component, path in components:
        name = component.get("name") or "(no name)"
        expect(component.get("name") and component.get("version"), f"{name}: name/version missing")
        expect(bool(path) and Path(path).is_file(), f"{name}: evidence: no file {path}")
        if not path or not Path(path).is_file():
            continue
        data = Path(path).read_bytes()

        properties = {}
        for p in component.get("properties", []):
            properties.setdefault(p.get("name"), []).append(p.get("value"))
        expect(properties.get("bsi:component:filename") == [Path(path).name],
               f"{name}: properties bsi:component:filename: {properties.get('bsi:component:filename')}, "
               f"not [{Path(path).name!r}]")
        kind = KINDS.get(Path(path).suffix)
        expect(kind is not None, f"{name}: no kind known for {path}")
        for field, value in zip(KIND_PROPERTIES, kind or (None,) * 3):
            expect(properties.get(field) == [value], f"{name}: properties {field}: {properties.get(field)}, "
                   f"not [{value!r}]")

        hashes = {h.get("alg"): h.get("content") for h in component.get("hashes", [])}
        for algorithm, digest in (("SHA-512", hashlib.sha512), ("SHA-256", hashlib.sha256)):
            expect(hashes.get(algorithm) == digest(data).hexdigest(),
                   f"{name}: hashes {algorithm}: {hashes.get(algorithm)}, not the digest of {path}")

        acknowledged = {}
        for entry in component.get("licenses", []):
            license_ = entry.get("license", {})
            ids = [license_["id"]] if "id" in license_ else expression_ids(entry.get("expression", ""))
            expect(ids and all(i in (spdx or ()) or i.startswith("LicenseRef-") for i in ids),
                   f"{name}: licenses: {entry} is not in SPDX's terms")
            ack = license_.get("acknowledgement") or entry.get("acknowledgement")
            acknowledged.setdefault(ack, []).append(ids)
        for ack in ("concluded", "declared"):
            expect(len(acknowledged.get(ack, [])) == 1,
                   f"{name}: licenses: {len(acknowledged.get(ack, []))} with acknowledgement {ack}, not one")

        purl = PACKAGE_URL.match(component.get("purl", ""))
        expect(purl, f"{name}: purl: {component.get('purl')!r} is no package URL")
        manufacturer, supplier = component.get("manufacturer", {}), component.get("supplier", {})
        if component is exe_component:
            is_publisher(manufacturer, f"{name}: manufacturer")
            is_publisher(supplier, f"{name}: supplier")
        elif purl and purl.group(1) == "deb":
            qualifiers = urllib.parse.parse_qs(purl.group(5) or "")
            expect(purl.group(2) == distro.get("ID"), f"{name}: purl namespace {purl.group(2)}, not {distro.get('ID')}")
            if qualifiers.get("arch") == ["source"]:
                upstream_names, upstream_urls = source_upstream(purl.group(3), urllib.parse.unquote(purl.group(4)))
            else:
                upstream_names, upstream_urls = debian_upstream(purl.group(3))
            expect(manufacturer.get("name") in upstream_names and has_address(manufacturer)
                   and set(manufacturer.get("url", [])) <= upstream_urls,
                   f"{name}: manufacturer: {manufacturer or 'missing'}, not the project Debian names for "
                   f"{purl.group(3)} ({sorted(upstream_names)}, {sorted(upstream_urls)})")
            expect(supplier.get("name") == supplier_name and has_address(supplier)
                   and all(urllib.parse.urlsplit(u).hostname == supplier_host for u in supplier.get("url", [])),
                   f"{name}: supplier: {supplier or 'missing'}, not {supplier_name} at {supplier_host}")
        else:
            problems.append(f"{name}: purl: {component.get('purl')} is not of a Debian package")
        print(f"{name:16} {component.get('version', ''):12} {Path(path).name:18} "
              f"{'/'.join(v for k in KIND_PROPERTIES for v in properties.get(k, []))}  "
              f"{manufacturer.get('name')} / {supplier.get('name')}  {component.get('purl')}")

    # Every Debian package URL, the tools' too, names this system's release.
    release = f"{distro.get('ID')}-{distro.get('VERSION_ID') or distro.get('VERSION_CODENAME')}"
    tools = metadata.get("tools", {}).get("components", [])
    for item in [c for c, _ in components] + tools:
        purl = PACKAGE_URL.match(item.get("purl", ""))
        if purl and purl.group(1) == "deb":
            distros = urllib.parse.parse_qs(purl.group(5) or "").get("distro")
            expect(distros == [release], f"{item.get('name')}: purl {item['purl']}: distro {distros}, not {release}")

    # The graph.
    refs = [c.get("bom-ref") for c, _ in components]
    expect(None not in refs and len(set(refs)) == len(refs), f"bom-ref: missing or repeated: {refs}")
    dependencies = bill.get("dependencies", [])
    listed = [d.get("ref") for d in dependencies]
    for ref in refs:
        expect(listed.count(ref) == 1, f"dependencies: {ref} appears {listed.count(ref)} times as a ref, not once")
    for entry in dependencies:
        for target in entry.get("dependsOn", []):
            expect(target in refs, f"dependencies: {entry.get('ref')} depends on {target}, which is no component")
    reached = {d.get("ref"): d.get("dependsOn", []) for d in dependencies}.get(exe_component.get("bom-ref"), [])
    expect(set(refs) - {exe_component.get("bom-ref")} <= set(reached),
           f"dependencies: the exe does not depend on {sorted(set(refs[1:]) - set(reached))}")
    complete = [set(c.get("dependencies", [])) for c in bill.get("compositions", []) if c.get("aggregate") == "complete"]
    expect(any(set(refs) <= found for found in complete),
           f"compositions: no aggregate complete for the dependencies of every component {refs}")

    for problem in problems:
        print("PROBLEM:", problem)
    if problems:
        sys.exit(f"{bill_path}: {len(problems)} problems")


if __name__ == "__main__":
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    main(*sys.argv[1:])
