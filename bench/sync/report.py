#!/usr/bin/env python3
"""Summarises bench/sync/run.sh results: medians per case, then the figures
and ratios of the goals, all from the same run."""
import json
import statistics
import sys
from collections import defaultdict

rows = [json.loads(line) for line in open(sys.argv[1]) if line.strip()]
runs = defaultdict(list)
extra = {}
for r in rows:
    key = (int(r["size"]), r["case"], r["tool"])
    if r["case"] in ("changes-inodes", "renames-inodes", "syscalls"):
        extra[key] = r
    else:
        runs[key].append(r)


def med(size, case, tool, field="wall_s"):
    values = [r[field] for r in runs.get((size, case, tool), []) if r.get(field) is not None]
    return statistics.median(values) if values else None


def ratio(a, b):
    return None if a is None or not b else a / b


def fmt(x, unit=""):
    if x is None:
        return "-"
    return f"{x:.3f}{unit}" if abs(x) < 10 else f"{x:.2f}{unit}" if abs(x) < 100 else f"{x:.0f}{unit}"


def goal(value, limit):
    if value is None:
        return ""
    return " ok" if value <= limit else " MISSED"


sizes = sorted({k[0] for k in runs})
print("median wall time (s), peak RSS (MiB), written (MB)")
print(f"{'files':>8} {'case':<9} {'tool':<20} {'wall':>8} {'rss':>8} {'out':>9} {'runs':>4}")
for key in sorted(runs):
    size, case, tool = key
    if case == "phases":
        continue
    rs = runs[key]
    print(f"{size:>8} {case:<9} {tool:<20} {fmt(med(*key)):>8} "
          f"{fmt(med(*key, field='peak_rss_kb') / 1024):>8} {fmt(med(*key, field='out_mb')):>9} "
          f"{len(rs):>4}")

print()
print("figures against the goals [goal]")
for n in sizes:
    kv_first, cp = med(n, "first", "kelvosync"), med(n, "first", "cp")
    kv_same, rs_same = med(n, "nochange", "kelvosync"), med(n, "nochange", "rsync")
    walk2 = med(n, "nochange", "walk2")
    kv_chg, rs_chg = med(n, "changes", "kelvosync"), med(n, "changes", "rsync")
    plan, scan = med(n, "plan", "kelvosync"), med(n, "phases", "kelvosync", "scan_s")
    plan_inner = med(n, "phases", "kelvosync", "plan_s")
    rss = med(n, "nochange", "kelvosync", "peak_rss_kb")
    per_file = None if rss is None else rss * 1024 / n
    r_first, r_same_rs, r_same_walk = ratio(kv_first, cp), ratio(kv_same, rs_same), ratio(kv_same, walk2)
    r_chg, r_plan = ratio(kv_chg, rs_chg), ratio(plan_inner, scan)
    print(f"{n:,} files")
    print(f"  first sync      kelvosync {fmt(kv_first)} s, cp -a {fmt(cp)} s, rsync "
          f"{fmt(med(n, 'first', 'rsync'))} s: {fmt(r_first)} x cp -a [<= 1.15]{goal(r_first, 1.15)}")
    print(f"  no change       kelvosync {fmt(kv_same)} s ({fmt(None if kv_same is None else kv_same / n * 1e6)} us a file), "
          f"rsync {fmt(rs_same)} s, two walks {fmt(walk2)} s: {fmt(r_same_rs)} x rsync [<= 0.5]"
          f"{goal(r_same_rs, 0.5)}, {fmt(r_same_walk)} x two walks [<= 1.0]{goal(r_same_walk, 1.0)}")
    print(f"  1% changed, 2 folders renamed, 1 deleted: kelvosync {fmt(kv_chg)} s, rsync "
          f"{fmt(rs_chg)} s: {fmt(r_chg)} x rsync [<= 1.0]{goal(r_chg, 1.0)}")
    kvi = extra.get((n, "changes-inodes", "kelvosync"), {})
    rsi = extra.get((n, "changes-inodes", "rsync"), {})
    copied = kvi.get("copied_again")
    print(f"  renamed folders kelvosync {kvi.get('kept_inode', '-')} files moved, {copied if copied is not None else '-'} "
          f"copied again [0]{goal(copied, 0)}; rsync {rsi.get('copied_again', '-')} copied again")
    print(f"  peak memory     {fmt(per_file)} bytes a file (no change) [<= 400]{goal(per_file, 400)}")
    print(f"  plan            {fmt(plan)} s ({fmt(plan_inner)} s inside), the sync's scan phase "
          f"{fmt(scan)} s: {fmt(r_plan)} x [<= 1.1]"
          f"{goal(r_plan, 1.1)}")
    for which in ("sync", "plan"):
        recs = [r[which] for r in runs.get((n, "phases", "kelvosync"), []) if r.get(which)]
        if recs:
            names = list(dict.fromkeys(k for r in recs for k in r))
            parts = [f"{k} {statistics.median(r.get(k, 0.0) for r in recs):.3f}" for k in names]
            print(f"  {which + ' phases':<15} (no change, s) " + ", ".join(parts))
    kvs, cps = extra.get((n, "syscalls", "kelvosync")), extra.get((n, "syscalls", "cp"))
    if kvs and cps:
        print(f"  syscalls        per copied file: kelvosync {kvs['calls'] / n:.1f}, cp -a {cps['calls'] / n:.1f}")
        print(f"                  kelvosync: " + ", ".join(f"{k} {v / n:.2f}" for k, v in kvs["top"].items()))
        print(f"                  cp -a:     " + ", ".join(f"{k} {v / n:.2f}" for k, v in cps["top"].items()))
    d, nd = (n, "renames", "kelvosync-detect"), (n, "renames", "kelvosync-nodetect")
    if d in runs and nd in runs:
        di = extra.get((n, "renames-inodes", "kelvosync-detect"), {})
        ndi = extra.get((n, "renames-inodes", "kelvosync-nodetect"), {})
        print(f"  {n // 500} folders renamed: with detection {fmt(med(*d))} s, "
              f"{fmt(med(*d, field='out_mb'))} MB written, {di.get('copied_again', '-')} copied again; "
              f"with --no-rename-detection {fmt(med(*nd))} s, {fmt(med(*nd, field='out_mb'))} MB "
              f"written, {ndi.get('copied_again', '-')} copied again")

per_file = {n: ratio(med(n, "nochange", "kelvosync"), n) for n in sizes}
if len(sizes) > 1 and all(per_file.values()):
    lo, hi = sizes[0], sizes[-1]
    growth = per_file[hi] / per_file[lo]
    print()
    print(f"no-change cost a file from {lo:,} to {hi:,} files: {per_file[lo] * 1e6:.2f} -> "
          f"{per_file[hi] * 1e6:.2f} us ({growth:.2f} x; flat is about 1)")
