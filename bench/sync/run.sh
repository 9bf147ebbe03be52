#!/usr/bin/env bash
# Benchmarks of `kelvosync sync` against the raw walk, cp -a and rsync, on
# generated trees. See README.md here for what it measures and the goals.
#
#   bench/sync/run.sh [SIZE...]          (default: 10000 100000)
#
# Environment: KELVOSYNC (the program; default build/bin/kelvosync of this
# repository), WORK (scratch folder, default /tmp/kv-bench-sync; needs about
# 3.5 x the tree size free per size), REPEAT (runs of each cheap measurement,
# median reported; default 3), RENAME_DIRS (folders renamed for the rename
# comparison; default 1 per 500 files).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
tools=/work/shared/bench
[ -d "$tools" ] || tools="$repo/../shared/bench"
kelvosync="${KELVOSYNC:-$repo/build/bin/kelvosync}"
work="${WORK:-/tmp/kv-bench-sync}"
repeat="${REPEAT:-3}"
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(10000 100000)
lib=.kelvosync.lib

for t in rsync cp python3 cc; do
  command -v "$t" >/dev/null || { echo "run.sh: $t is needed (apt-get install $t)" >&2; exit 2; }
done
[ -x "$kelvosync" ] || { echo "run.sh: no kelvosync at $kelvosync (build first, or set KELVOSYNC)" >&2; exit 2; }

mkdir -p "$work/tools"
cc -O2 -pthread -o "$work/tools/fswalk" "$tools/fswalk.c"
cc -O2 -o "$work/tools/rusage_exec" "$tools/rusage_exec.c"
fswalk="$work/tools/fswalk"
results="$work/results.jsonl"
: > "$results"

# measure TAG... -- CMD...: one JSON line into $results.
measure() {
  local tags=()
  while [ "$1" != "--" ]; do tags+=(--tag "$1"); shift; done
  shift
  rm -f "$work/last.err"
  python3 "$tools/measure.py" --launcher "$work/tools/rusage_exec" --out "$results" \
    "${tags[@]}" --stdout /dev/null --stderr "$work/last.err" -- "$@" > /dev/null 2>&1 \
    || [ "${allow_file_errors:-}" = 1 -a $? = 1 ] \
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
twowalks() { "$fswalk" "$1" 2>/dev/null; "$fswalk" "$2" 2>/dev/null; }
export -f twowalks
export fswalk

for n in "${sizes[@]}"; do
  d="$work/$n"
  rm -rf "$d"
  mkdir -p "$d"
  echo "== $n files: generating" >&2
  python3 "$tools/gen_tree.py" gen "$d/src" --files "$n" --seed 7 > /dev/null

  echo "== $n files: first sync (kelvosync, cp -a, rsync)" >&2
  measure size="$n" case=first tool=cp -- cp -a "$d/src" "$d/cp"
  rm -rf "$d/cp"
  mkdir -p "$d/kv" "$d/rs"
  measure size="$n" case=first tool=kelvosync -- "$kelvosync" sync "$d/src" "$d/kv" -q
  check "$d/src" "$d/kv"
  measure size="$n" case=first tool=rsync -- rsync -a --delete --exclude "/$lib" "$d/src/" "$d/rs/"

  echo "== $n files: nothing changed" >&2
  for _ in $(seq "$repeat"); do
    measure size="$n" case=nochange tool=walk2 -- bash -c 'twowalks "$0" "$1"' "$d/src" "$d/kv"
    measure size="$n" case=nochange tool=kelvosync -- "$kelvosync" sync "$d/src" "$d/kv" -q
    measure size="$n" case=nochange tool=rsync -- rsync -a --delete --exclude "/$lib" "$d/src/" "$d/rs/"
  done

  echo "== $n files: after a 1% change set" >&2
  mutate "$d/src" --seed 11 --pct 1 --summary "$d/mutate.json"
  measure size="$n" case=changes tool=kelvosync -- "$kelvosync" sync "$d/src" "$d/kv" -q
  check "$d/src" "$d/kv" "$d/mutate.json"
  measure size="$n" case=changes tool=rsync -- rsync -a --delete --exclude "/$lib" "$d/src/" "$d/rs/"
  check "$d/src" "$d/rs" "$d/mutate.json"
  rm -rf "$d/rs"

  # Renamed folders: the same change set synced with and without rename
  # detection, from two identical starting points.
  r="${RENAME_DIRS:-$((n / 500))}"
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
    # Files that failed are reported (see README.md) and retried next run.
    allow_file_errors=1 measure size="$n" case=renames tool="kelvosync-$mode" -- \
      "$kelvosync" sync "$m/src" "$m/kv" -q "${extra[@]}"
    grep -c "^error" "$work/last.err" > "$m/errors" 2>/dev/null || echo 0 > "$m/errors"
    if [ "$(cat "$m/errors")" != 0 ]; then
      echo "   $(cat "$m/errors") files failed ($mode); a second run:" >&2
      "$kelvosync" sync "$m/src" "$m/kv" -q
    fi
    check "$m/src" "$m/kv" "$m/mutate.json"
    python3 "$tools/check_tree.py" inodes "$m/kv" --summary "$m/mutate.json" --before "$m/inodes" \
      > "$m/inodes.json"
    python3 - "$m/inodes.json" "$results" "$n" "$mode" "$m/errors" <<'PY'
import json, sys
rec = json.load(open(sys.argv[1]))
rec.update({"size": sys.argv[3], "case": "renames-inodes", "tool": "kelvosync-" + sys.argv[4],
            "file_errors": int(open(sys.argv[5]).read().strip() or 0)})
open(sys.argv[2], "a").write(json.dumps(rec) + "\n")
PY
    rm -rf "$m"
  done
  rm -rf "$d"
done

python3 "$here/report.py" "$results"
