#!/usr/bin/env python3
"""Gathers the benchmark figures into one table on standard output and one
JSON file, run from the root of the source tree:
    python3 -m bench.report OUTPUT.json BUILD_DIR"""
import json
import sys
from collections import Counter
from pathlib import Path

from tests.exe.check_footprint import BUDGET
from tools.release.link_maps import contributions, is_own

out_path, build = Path(sys.argv[1]), Path(sys.argv[2])
report = {}


def load(name):
    path = build / name
    return json.loads(path.read_text()) if path.exists() else None


def map_summary(path):
    """File bytes the final link kept per library or object, from the maps
    beside the exe (tools/release/link_maps.py)."""
    sizes = Counter()
    for source, size in contributions(path, path.with_suffix(".libmap"), zero_filled=False).items():
        sizes["launcher code" if is_own(source) and not source.endswith(".res") else Path(source).name] += size
    return sizes


print("== Footprint ==")
report["footprint"] = {}
for arch in ("x86", "x64", "arm64"):
    preset, budget = f"windows-{arch}", BUDGET[arch] // 1024
    exe = build / preset / "zelb-import.exe"
    if not exe.exists():
        continue
    size = exe.stat().st_size
    entry = {"bytes": size, "budget_kib": budget}
    print(f"{preset:12} zelb-import.exe {size:7} bytes ({size / 1024:.1f} KiB; budget {budget} KiB)")
    link_map = build / preset / "zelb-import.map"
    if link_map.exists():
        top = map_summary(link_map).most_common(8)
        entry["link_map_top"] = dict(top)
        print("             linked in: " + ", ".join(f"{k} {v}" for k, v in top))
    report["footprint"][preset] = entry

for preset in ("windows-x86", "windows-x64", "windows-arm64"):
    launch = load(f"bench-launch-{preset}.json")
    if not launch:
        continue
    report[f"launch_{preset}"] = launch
    print(f"\n== Launch under Wine, {preset} ({launch['rounds']} rounds, median of per-round ratios, p10-p90) ==")
    print(f"{'command line':18} {'launcher ms':>12} {'bare ms':>9} {'no-CRT ms':>10}  {'vs bare':>22}  {'vs no-CRT':>22}")
    for s in launch["scenarios"]:
        rc, rn = s["ratio_crt"], s["ratio_nocrt"]
        print(f"{s['name']:18} {s['launcher_ms']:12.2f} {s['bare_crt_ms']:9.2f} {s['bare_nocrt_ms']:10.2f}  "
              f"{rc['median']:7.3f} ({rc['p10']:.2f}-{rc['p90']:.2f})  {rn['median']:7.3f} ({rn['p10']:.2f}-{rn['p90']:.2f})")

codec = load("bench-codec.json")
if codec:
    print("\n== Codec throughput on the host ==")
    rows = {}
    for b in codec["benchmarks"]:
        name, size = b["name"].split("/")
        mbps = b["bytes_per_second"] / 1e6
        rows.setdefault(name, []).append((int(size), mbps))
        print(f"{b['name']:18} {mbps:9.0f} MB/s")
    report["codec"] = {}
    for name, points in rows.items():
        points.sort()
        growth = points[0][1] / points[-1][1]  # time per byte, largest over smallest
        report["codec"][name] = {"mb_per_s": {str(s): round(v, 1) for s, v in points},
                                 "time_per_byte_largest_over_smallest": round(growth, 3)}
        print(f"{name:18} time per byte at {points[-1][0] // 1024} KiB / at {points[0][0] // 1024} KiB: {growth:.2f}")

memory = load("bench-memory.json")
if memory:
    report["host_run"] = memory
    print("\n== One full launcher run on the host ==")
    print(f"peak resident memory {memory['max_rss_kib']} KiB; heap: {memory['allocations']} allocations, "
          f"{memory['bytes_allocated']} bytes")

out_path.write_text(json.dumps(report, indent=2) + "\n")
print(f"\nfigures written to {out_path}")
