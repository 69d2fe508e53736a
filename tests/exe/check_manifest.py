"""Checks an application manifest as Windows reads it: well-formed XML with
the launcher's execution level, the Windows versions it declares support for,
long path awareness and the detached console allocation policy; no XML
comment, which Windows never reads, in the exe; and, given the source
manifest, the same elements, attributes and text as the source. Prints what
it found.

Usage, from the root of the source tree: python3 -m tests.exe.check_manifest MANIFEST [SOURCE]
Exits 77 (skipped) when there is no such file: the Windows test that writes
it out was skipped, as where 32-bit Wine cannot run.
"""
import os
import sys
import xml.etree.ElementTree as ElementTree

ASM_V1 = "{urn:schemas-microsoft-com:asm.v1}"
ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"
COMPAT = "{urn:schemas-microsoft-com:compatibility.v1}"
SETTINGS_2016 = "{http://schemas.microsoft.com/SMI/2016/WindowsSettings}"
SETTINGS_2024 = "{http://schemas.microsoft.com/SMI/2024/WindowsSettings}"

# The identifiers Microsoft publishes for each Windows version.
SUPPORTED_OS = {
    "{e2011457-1546-43c5-a5fe-008deee3d3f0}": "Windows Vista",
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}": "Windows 7",
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}": "Windows 8",
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}": "Windows 8.1",
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}": "Windows 10 and 11",
}


def check(path, source=None):
    problems = []
    with open(path, encoding="utf-8") as manifest:
        comments = manifest.read().count("<!--")
    print(f"comments: {comments}")
    if comments:
        problems.append(f"holds {comments} XML comments, which Windows never reads")
    if source is not None:
        # Canonical XML without comments or the blanks between elements: the
        # two hold the same elements, attributes and text in the same order.
        def canonical(file):
            return ElementTree.canonicalize(from_file=file, with_comments=False, strip_text=True)
        same = canonical(path) == canonical(source)
        print(f"the source's elements, attributes and text: {'all, unchanged' if same else 'not the same'}")
        if not same:
            problems.append(f"its elements, attributes or text differ from those of {source}")
    root = ElementTree.parse(path).getroot()
    if root.tag != ASM_V1 + "assembly" or root.get("manifestVersion") != "1.0":
        problems.append(f"root is {root.tag} version {root.get('manifestVersion')}, not an asm.v1 assembly 1.0")

    levels = root.findall(f"{ASM_V3}trustInfo/{ASM_V3}security/{ASM_V3}requestedPrivileges/{ASM_V3}requestedExecutionLevel")
    found = [(e.get("level"), e.get("uiAccess")) for e in levels]
    print(f"requestedExecutionLevel (level, uiAccess): {found}")
    if found != [("asInvoker", "false")]:
        problems.append("wants exactly one requestedExecutionLevel, asInvoker with uiAccess false")

    ids = [e.get("Id") for e in root.findall(f"{COMPAT}compatibility/{COMPAT}application/{COMPAT}supportedOS")]
    print("supportedOS: " + ", ".join(SUPPORTED_OS.get(i, f"unknown {i}") for i in ids))
    if sorted(ids) != sorted(SUPPORTED_OS):
        problems.append("wants supportedOS for exactly Vista, 7, 8, 8.1 and 10/11")

    aware = [e.text for e in root.findall(f"{ASM_V3}application/{ASM_V3}windowsSettings/{SETTINGS_2016}longPathAware")]
    print(f"longPathAware: {aware}")
    if aware != ["true"]:
        problems.append("wants one longPathAware set to true")

    # Windows 11 24H2 and later read it in this namespace only.
    policy = [e.text for e in root.findall(f"{ASM_V3}application/{ASM_V3}windowsSettings/{SETTINGS_2024}consoleAllocationPolicy")]
    print(f"consoleAllocationPolicy: {policy}")
    if policy != ["detached"]:
        problems.append("wants one consoleAllocationPolicy (2024 WindowsSettings namespace) set to detached")
    return problems


if __name__ == "__main__":
    if not os.path.exists(sys.argv[1]):
        print(f"SKIPPED: {sys.argv[1]} was not written by the Windows side", file=sys.stderr)
        sys.exit(77)
    problems = check(*sys.argv[1:3])
    for problem in problems:
        print(f"{sys.argv[1]}: {problem}", file=sys.stderr)
    sys.exit(1 if problems else 0)
