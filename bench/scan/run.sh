#!/bin/bash
# Scan, library and detection benchmarks against the raw walk, in one run.
#
#   bench/scan/run.sh [BUILD_DIR] [WORK_DIR] [ROUNDS]
#
# Generates the trees once (100,000 files, and 1,000,000 small files) under
# WORK_DIR and reuses them; times only the scans, saves, loads and walks.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=${1:-$repo/build}
work=${2:-/tmp/kvbench-scan}
rounds=${3:-5}
shared=$repo/../shared/bench
mkdir -p "$work"

ninja -C "$build" -j4 kv_scan_bench >/dev/null
bench=$build/bin/kv_scan_bench
cc -O2 -pthread -o "$work/fswalk" "$shared/fswalk.c"

[ -d "$work/t100k" ] || python3 "$shared/gen_tree.py" gen "$work/t100k" --files 100000 >/dev/null
[ -d "$work/t1m" ] ||
    python3 "$shared/gen_tree.py" gen "$work/t1m" --files 1000000 --total-size 2000000000 >/dev/null

now() { date +%s.%N; }
median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

# One side scanned against the raw walk, alternating so that both see the
# same cache and the same noise.
compare() {
    local tree=$1 walk=() scan=()
    "$work/fswalk" "$tree" 2>/dev/null  # warm the cache
    for ((i = 0; i < rounds; i++)); do
        local t0 t1
        t0=$(now)
        "$work/fswalk" "$tree" 2>/dev/null
        t1=$(now)
        walk+=("$(echo "$t1 - $t0" | bc -l)")
        line=$("$bench" scan "$tree" 1)
        scan+=("$(sed 's/.*"median_s":\([0-9.]*\).*/\1/' <<<"$line")")
        last=$line
    done
    local w s
    w=$(printf '%s\n' "${walk[@]}" | median)
    s=$(printf '%s\n' "${scan[@]}" | median)
    echo "$last"
    printf '{"what":"scan_vs_walk","tree":"%s","walk_median_s":%.4f,"scan_median_s":%.4f,"ratio":%.2f}\n' \
        "$(basename "$tree")" "$w" "$s" "$(echo "$s / $w" | bc -l)"
}

compare "$work/t100k"
compare "$work/t1m"
# Save, load and detection over 1,000,000 records (and 100,000 for linearity).
"$bench" lib "$work/t100k"
"$bench" lib "$work/t1m"
