#!/bin/sh
# Lists and stats a tree of 100,000 files through the platform layer and with
# the raw getdents64+fstatat walk, a few times each in turns, and prints the
# medians and their ratio (goal: the layer at most 1.3x the raw walk).
#
#   bench/platform_walk/run.sh [BUILD_DIR] [TREE_DIR]
#
# BUILD_DIR defaults to build/ at the repository root; TREE_DIR to
# /tmp/kv-platwalk/tree, generated once (outside the timed part) when
# missing. RUNS (default 7) sets the number of runs of each, FILES (default
# 100000) the size of a new tree. Then, for the case lookup on a miss: new
# files written into a folder of 20,000.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build}
tree=${2:-/tmp/kv-platwalk/tree}
runs=${RUNS:-7}
files=${FILES:-100000}
gen=$root/../shared/bench/gen_tree.py

ninja -C "$build" platform_walk platform_new_files fswalk >/dev/null 2>&1
if [ ! -d "$tree" ]; then
    echo "generating $files files in $tree ..." >&2
    python3 "$gen" gen "$tree" --files "$files" >/dev/null
fi

python3 - "$build/bin" "$tree" "$runs" <<'PY'
import statistics, subprocess, sys, time
bin_dir, tree, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
commands = {
    "raw walk (fswalk)": [f"{bin_dir}/fswalk", tree],
    "layer, scanner listing": [f"{bin_dir}/platform_walk", tree],
    "layer, with DOS attributes": [f"{bin_dir}/platform_walk", "--full", tree],
}
summaries = {}
def run(name):
    start = time.monotonic()
    done = subprocess.run(commands[name], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                          text=True, check=True)
    summaries[name] = done.stderr.strip().splitlines()[-1]
    return time.monotonic() - start
for name in commands:  # warm the caches, untimed
    run(name)
times = {name: [] for name in commands}
for _ in range(runs):
    for name in commands:
        times[name].append(run(name))
medians = {name: statistics.median(t) for name, t in times.items()}
for name, t in times.items():
    print(f"{name:28} median {medians[name]:.3f} s  runs {' '.join(f'{x:.3f}' for x in t)}")
    print(f"{'':28} {summaries[name]}")
raw = medians["raw walk (fswalk)"]
print(f"ratio scanner listing / raw walk: {medians['layer, scanner listing'] / raw:.2f}"
      f" (goal <= 1.30); with DOS attributes: {medians['layer, with DOS attributes'] / raw:.2f}")
PY
"$build/bin/platform_new_files" 20000 2000
