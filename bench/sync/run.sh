#!/usr/bin/env bash
# Benchmarks of kelvosync against cp -a, rsync and the raw walk, on
# generated trees, all in one run so the ratios compare like with like.
# See README.md here for what it measures and the goals.
#
#   bench/sync/run.sh [SIZE...]          (default: 10000 100000 1000000)
#
# Environment: KELVOSYNC (the program; default build/bin/kelvosync of this
# repository), WORK (scratch folder, default /tmp/kv-bench-sync; needs about
# 4 x the tree size free), REPEAT (runs of each cheap measurement, median
# reported; default 3), STRACE_MAX (largest size whose first sync is counted
# under strace -c -f; default 100000), RENAMES=1 (also the older comparison
# with and without rename detection on n/500 renamed folders).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
tools=/work/shared/bench
[ -d "$tools" ] || tools="$repo/../shared/bench"
kelvosync="${KELVOSYNC:-$repo/build/bin/kelvosync}"
work="${WORK:-/tmp/kv-bench-sync}"
repeat="${REPEAT:-3}"
strace_max="${STRACE_MAX:-100000}"
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(10000 100000 1000000)
lib=.kelvosync.lib

for t in rsync cp python3 cc stdbuf; do
  command -v "$t" >/dev/null || { echo "run.sh: $t is needed (scripts/setup installs it)" >&2; exit 2; }
done
[ -x "$kelvosync" ] || { echo "run.sh: no kelvosync at $kelvosync (build first, or set KELVOSYNC)" >&2; exit 2; }
have_strace=1
command -v strace >/dev/null || { have_strace=0; echo "run.sh: no strace: syscalls are not counted" >&2; }

mkdir -p "$work/tools"
cc -O2 -pthread -o "$work/tools/fswalk" "$tools/fswalk.c"
cc -O2 -o "$work/tools/rusage_exec" "$tools/rusage_exec.c"
fswalk="$work/tools/fswalk"
results="$work/results.jsonl"
: > "$results"

# note JSON: one extra line into $results.
note() { echo "$1" >> "$results"; }
# measure TAG... -- CMD...: one JSON line into $results.
measure() {
  local tags=()
  while [ "$1" != "--" ]; do tags+=(--tag "$1"); shift; done
  shift
  rm -f "$work/last.err"
  python3 "$tools/measure.py" --launcher "$work/tools/rusage_exec" --out "$results" \
    "${tags[@]}" --stdout /dev/null --stderr "$work/last.err" -- "$@" > /dev/null 2>&1 \
    || { echo "run.sh: failed: $* (see $work/last.err)" >&2; cat "$work/last.err" >&2; exit 1; }
}
check() {  # check A B [summary]: the trees agree (history files left out)
  local args=(compare "$1" "$2" --ignore "$lib" --ignore "*/$lib")
  [ -n "${3:-}" ] && args+=(--summary "$3" --content changed)
  python3 "$tools/check_tree.py" "${args[@]}" > "$work/check.json" \
    || { echo "run.sh: trees differ: $1 $2" >&2; cat "$work/check.json" >&2; exit 1; }
}
# mutate DIR ARGS...: the change set, with the history file kept out of it
# (the generator must neither count nor change it).
mutate() {
  local dir="$1"; shift
  if [ -e "$dir/$lib" ]; then mv "$dir/$lib" "$dir.lib"; fi
  python3 "$tools/gen_tree.py" mutate "$dir" "$@" > /dev/null
  if [ -e "$dir.lib" ]; then mv "$dir.lib" "$dir/$lib"; fi
}
# syscalls N TOOL CMD...: strace -c -f of one run, the total calls per file.
syscalls() {
  local n="$1" tool="$2"; shift 2
  strace -f -c -o "$work/strace.txt" "$@" > /dev/null 2> "$work/last.err"
  python3 - "$work/strace.txt" "$results" "$n" "$tool" <<'PY'
import json, sys
calls, per = 0, {}
for line in open(sys.argv[1]):
    parts = line.split()
    if len(parts) >= 5 and parts[0][0].isdigit() and parts[-1] != "total":
        n = int(parts[3])
        per[parts[-1]] = n
        calls += n
top = dict(sorted(per.items(), key=lambda kv: -kv[1])[:8])
open(sys.argv[2], "a").write(json.dumps({"size": sys.argv[3], "case": "syscalls", "tool": sys.argv[4],
                                         "calls": calls, "top": top}) + "\n")
PY
}
# phases N SRC DST: one no-change sync and one plan, each timed by phase
# from the inside (--phase-times). The sync's scan phase is everything up
# to the end of its scan (setup, loading the histories, with the scan's
# readers already listing both trees, and the scan); the plan's time is all
# of its phases, so both leave out the same process start and exit.
phases() {
  "$kelvosync" sync "$2" "$3" -q --phase-times 2> "$work/phases-sync.txt" > /dev/null
  "$kelvosync" plan "$2" "$3" -q --phase-times 2> "$work/phases-plan.txt" > /dev/null
  python3 - "$1" "$results" "$work/phases-sync.txt" "$work/phases-plan.txt" <<'PY'
import json, sys
def phases(path):
    out = {}
    for line in open(path):
        parts = line.split()
        if len(parts) == 5 and parts[1] == "phase" and parts[4] == "s":
            out[parts[2]] = out.get(parts[2], 0.0) + float(parts[3])
    return out
sync, plan = phases(sys.argv[3]), phases(sys.argv[4])
scan = sum(sync.get(p, 0.0) for p in ("setup", "load", "scan")) if "scan" in sync else None
rec = {"size": sys.argv[1], "case": "phases", "tool": "kelvosync", "scan_s": scan,
       "plan_s": sum(plan.values()) if "plan" in plan else None, "sync": sync, "plan": plan}
open(sys.argv[2], "a").write(json.dumps(rec) + "\n")
PY
}
twowalks() { "$fswalk" "$1" 2>/dev/null; "$fswalk" "$2" 2>/dev/null; }
export -f twowalks
export fswalk

for n in "${sizes[@]}"; do
  d="$work/$n"
  rm -rf "$d"
  mkdir -p "$d"
  gen=(--files "$n" --seed 7)
  [ "$n" -ge 1000000 ] && gen+=(--median-size 512)
  echo "== $n files: generating" >&2
  python3 "$tools/gen_tree.py" gen "$d/src" "${gen[@]}" > /dev/null

  echo "== $n files: first sync (cp -a, rsync, kelvosync)" >&2
  # Each copy starts with nothing left to write back (sync, untimed): the
  # gigabytes the one before wrote would otherwise slow the next one down.
  sync
  measure size="$n" case=first tool=cp -- cp -a "$d/src" "$d/cp"
  rm -rf "$d/cp"
  mkdir -p "$d/kv" "$d/rs"
  sync
  measure size="$n" case=first tool=rsync -- rsync -a --delete --exclude "/$lib" "$d/src/" "$d/rs/"
  sync
  measure size="$n" case=first tool=kelvosync -- "$kelvosync" sync "$d/src" "$d/kv" -q
  check "$d/src" "$d/kv"
  check "$d/src" "$d/rs"
  if [ "$have_strace" = 1 ] && [ "$n" -le "$strace_max" ]; then
    echo "== $n files: syscalls of a first sync (strace -c -f)" >&2
    # The history of src and kv stays out of these runs (a sync of src with
    # another folder must start without it).
    mv "$d/src/$lib" "$d/src.lib"
    syscalls "$n" cp cp -a "$d/src" "$d/cp"
    rm -rf "$d/cp"
    mkdir -p "$d/kvs"
    syscalls "$n" kelvosync "$kelvosync" sync "$d/src" "$d/kvs" -q
    rm -rf "$d/kvs"
    rm -f "$d/src/$lib"
    mv "$d/src.lib" "$d/src/$lib"
  fi

  echo "== $n files: nothing changed" >&2
  for _ in $(seq "$repeat"); do
    measure size="$n" case=nochange tool=walk2 -- bash -c 'twowalks "$0" "$1"' "$d/src" "$d/kv"
    measure size="$n" case=nochange tool=kelvosync -- "$kelvosync" sync "$d/src" "$d/kv" -q
    measure size="$n" case=nochange tool=rsync -- rsync -a --delete --exclude "/$lib" "$d/src/" "$d/rs/"
    measure size="$n" case=plan tool=kelvosync -- "$kelvosync" plan "$d/src" "$d/kv" -q
    phases "$n" "$d/src" "$d/kv"
  done

  echo "== $n files: after 1% changed, 2 folders renamed, 1 deleted" >&2
  mutate "$d/src" --seed 11 --pct 1 --rename-dirs 2 --delete-dirs 1 --summary "$d/mutate.json"
  for t in kv rs; do
    python3 "$tools/check_tree.py" inodes "$d/$t" --summary "$d/mutate.json" --save "$d/$t.inodes" > /dev/null
  done
  sync
  measure size="$n" case=changes tool=kelvosync -- "$kelvosync" sync "$d/src" "$d/kv" -q
  check "$d/src" "$d/kv" "$d/mutate.json"
  sync
  measure size="$n" case=changes tool=rsync -- rsync -a --delete --exclude "/$lib" "$d/src/" "$d/rs/"
  check "$d/src" "$d/rs" "$d/mutate.json"
  for t in kv rs; do
    tool=kelvosync
    [ "$t" = rs ] && tool=rsync
    python3 "$tools/check_tree.py" inodes "$d/$t" --summary "$d/mutate.json" --before "$d/$t.inodes" \
      --tag size="$n" --tag case=changes-inodes --tag tool="$tool" --out "$results" > /dev/null
  done
  rm -rf "$d/rs"

  if [ "${RENAMES:-0}" = 1 ]; then
    # Renamed folders: the same change set synced with and without rename
    # detection, from two identical starting points.
    r=$((n / 500))
    echo "== $n files: $r folders renamed, with and without rename detection" >&2
    for mode in detect nodetect; do
      m="$d/ren-$mode"
      mkdir -p "$m/kv"
      cp -a "$d/src" "$m/src"
      rm -f "$m/src/$lib"
      "$kelvosync" sync "$m/src" "$m/kv" -q
      mutate "$m/src" --seed 13 --pct 0 --rename-dirs "$r" --summary "$m/mutate.json"
      python3 "$tools/check_tree.py" inodes "$m/kv" --summary "$m/mutate.json" --save "$m/inodes" > /dev/null
      extra=()
      [ "$mode" = nodetect ] && extra=(--no-rename-detection)
      measure size="$n" case=renames tool="kelvosync-$mode" -- \
        "$kelvosync" sync "$m/src" "$m/kv" -q "${extra[@]}"
      check "$m/src" "$m/kv" "$m/mutate.json"
      python3 "$tools/check_tree.py" inodes "$m/kv" --summary "$m/mutate.json" --before "$m/inodes" \
        --tag size="$n" --tag case=renames-inodes --tag tool="kelvosync-$mode" --out "$results" > /dev/null
      rm -rf "$m"
    done
  fi
  rm -rf "$d"
done

python3 "$here/report.py" "$results"
