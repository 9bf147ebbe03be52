#!/bin/sh
# The copy pass of a first synchronization (a full tree into an empty one)
# and a no-change run through the engine, against cp -a of the same tree, a
# few times each in turns; prints the medians and the ratios.
#
#   bench/exec/run.sh [BUILD_DIR] [TREE_DIR]
#
# BUILD_DIR defaults to build/ at the repository root; TREE_DIR to
# /tmp/kv-execbench/tree, generated once when missing (FILES, default 10000).
# RUNS (default 3) sets the number of runs of each.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build}
tree=${2:-/tmp/kv-execbench/tree}
runs=${RUNS:-3}
files=${FILES:-10000}
work=$(dirname "$tree")/out
gen=$root/../shared/bench/gen_tree.py
check=$root/../shared/bench/check_tree.py

ninja -C "$build" kv_exec_bench >/dev/null
if [ ! -d "$tree" ]; then
    echo "generating $files files in $tree ..." >&2
    python3 "$gen" gen "$tree" --files "$files" >/dev/null
fi

python3 - "$build/bin/kv_exec_bench" "$tree" "$work" "$runs" "$check" <<'PY'
import json, os, shutil, statistics, subprocess, sys, time
bench, tree, work, runs, check = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5]
lib = os.path.join(tree, ".kvbench.lib")
dst, cpdst = os.path.join(work, "dst"), os.path.join(work, "cp")
def clean():
    for p in (dst, cpdst):
        shutil.rmtree(p, ignore_errors=True)
    if os.path.exists(lib):
        os.remove(lib)
    os.makedirs(work, exist_ok=True)
def engine(mode):
    out = subprocess.run([bench, mode, tree, dst], check=True, capture_output=True, text=True)
    return json.loads(out.stdout)
def cp():
    start = time.monotonic()
    subprocess.run(["cp", "-a", tree, cpdst], check=True)
    return time.monotonic() - start
first, again, copy = [], [], []
for _ in range(runs):
    clean()
    first.append(engine("first"))
    again.append(engine("again"))
    copy.append(cp())
ok = subprocess.run([sys.executable, check, "compare", tree, dst, "--ignore", ".kvbench.lib"],
                    capture_output=True, text=True)
clean()
med = lambda rows, key: statistics.median(r[key] for r in rows)
cp_s = statistics.median(copy)
print(f"files {first[0]['files']}  trees equal: {json.loads(ok.stdout.strip().splitlines()[-1])['ok']}")
print(f"first run:   total {med(first, 'total'):.3f} s (scan {med(first, 'scan'):.3f}, "
      f"synchronize {med(first, 'synchronize'):.3f}, save {med(first, 'save'):.3f}), "
      f"peak RSS {first[0]['peak_rss_kb']} KB")
print(f"no change:   total {med(again, 'total'):.3f} s (synchronize {med(again, 'synchronize'):.3f})")
print(f"cp -a:       {cp_s:.3f} s")
print(f"ratio first run / cp -a: {med(first, 'total') / cp_s:.2f}; "
      f"copy pass alone / cp -a: {med(first, 'synchronize') / cp_s:.2f}")
PY
