#!/usr/bin/env python3
"""Summarises bench/sync/run.sh results: medians per case and the ratios
against the goals, all from the same run."""
import json
import statistics
import sys
from collections import defaultdict

rows = [json.loads(line) for line in open(sys.argv[1]) if line.strip()]
runs = defaultdict(list)
extra = {}
for r in rows:
    key = (int(r["size"]), r["case"], r["tool"])
    if r["case"] == "renames-inodes":
        extra[key] = r
    else:
        runs[key].append(r)


def med(size, case, tool, field="wall_s"):
    values = [r[field] for r in runs.get((size, case, tool), [])]
    return statistics.median(values) if values else None


def ratio(a, b):
    return None if a is None or not b else a / b


def fmt(x, unit=""):
    return "-" if x is None else f"{x:.3f}{unit}" if abs(x) < 100 else f"{x:.0f}{unit}"


sizes = sorted({k[0] for k in runs})
print("median wall time (s), peak RSS (MiB), written (MB)")
print(f"{'files':>7} {'case':<9} {'tool':<20} {'wall':>8} {'rss':>8} {'out':>9} {'runs':>4}")
for key in sorted(runs):
    size, case, tool = key
    rs = runs[key]
    print(f"{size:>7} {case:<9} {tool:<20} {fmt(med(*key)):>8} "
          f"{fmt(med(*key, field='peak_rss_kb') / 1024):>8} {fmt(med(*key, field='out_mb')):>9} "
          f"{len(rs):>4}")

print()
print("ratios (goal in brackets)")
for n in sizes:
    nochange = ratio(med(n, "nochange", "kelvosync"), med(n, "nochange", "walk2"))
    first = ratio(med(n, "first", "kelvosync"), med(n, "first", "cp"))
    changes = ratio(med(n, "changes", "kelvosync"), med(n, "changes", "rsync"))
    vs_rsync = ratio(med(n, "nochange", "kelvosync"), med(n, "nochange", "rsync"))
    rss = max((r["peak_rss_kb"] for k, v in runs.items() if k[0] == n and k[2] == "kelvosync"
               for r in v), default=None)
    per_file = None if rss is None else rss * 1024 / n
    print(f"{n:>7} files: no-change sync / two raw walks = {fmt(nochange)} [<= 1.5]; "
          f"first sync / cp -a = {fmt(first)} [<= 1.3]; change-set sync / rsync = {fmt(changes)} "
          f"[< 1]; no-change sync / rsync = {fmt(vs_rsync)}; peak memory = "
          f"{fmt(per_file)} bytes per file [<= 700]")
    d = (n, "renames", "kelvosync-detect")
    nd = (n, "renames", "kelvosync-nodetect")
    if d in runs and nd in runs:
        di = extra.get((n, "renames-inodes", "kelvosync-detect"), {})
        ndi = extra.get((n, "renames-inodes", "kelvosync-nodetect"), {})
        print(f"{'':>7}        renamed folders: with detection {fmt(med(*d))} s, "
              f"{fmt(med(*d, field='out_mb'))} MB written, {di.get('kept_inode', '-')} files moved, "
              f"{di.get('copied_again', '-')} copied again, {di.get('file_errors', '-')} files failed; with --no-rename-detection "
              f"{fmt(med(*nd))} s, {fmt(med(*nd, field='out_mb'))} MB written, "
              f"{ndi.get('kept_inode', '-')} moved, {ndi.get('copied_again', '-')} copied again, "
              f"{ndi.get('file_errors', '-')} files failed")
