#!/usr/bin/env bash
# Prints, per file system, what a first sync of 300 files onto it does and what the
# next runs copy (a sync, then a merge): kelvosync between a local folder and a small real mount
# (exFAT through exfat-fuse, FAT32 through fusefat, NTFS through ntfs-3g).
# Needs root, FUSE, loop devices and the packages scripts/setup installs.
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
kv="$here/build/bin/kelvosync"
work="$here/build/fs-table"
cleanup() {
  for m in $(grep -o "$work/[^ ]*" /proc/self/mounts | sort -r); do umount "$m" 2>/dev/null || umount -l "$m"; done
  for l in $(losetup -n -O NAME -j "$work/exfat.img" 2>/dev/null); do losetup -d "$l"; done
  rm -rf "$work"
}
trap cleanup EXIT
cleanup; mkdir -p "$work"

count() { grep -c "\"event\":\"$1\",\"direction\":\"$2\"" "$3" || true; }

printf '| file system | first sync | errors | no-change copies | merge copies | time kept | notes |\n|---|---|---|---|---|---|---|\n'
for fs in exfat fat32 ntfs; do
  img="$work/$fs.img"; mnt="$work/$fs-mnt"; loc="$work/$fs-local"
  mkdir -p "$mnt" "$loc"; truncate -s 96M "$img"
  case $fs in
    exfat) mkfs.exfat "$img" >/dev/null; loop=$(losetup -f --show "$img"); mount.exfat-fuse "$loop" "$mnt" >/dev/null 2>&1 ;;
    fat32) mkfs.vfat -F 32 "$img" >/dev/null; fusefat -o rw+ "$img" "$mnt" >/dev/null 2>&1 ;;
    ntfs)  mkfs.ntfs -F -q -Q "$img" >/dev/null 2>&1; ntfs-3g "$img" "$mnt" ;;
  esac
  mkdir -p "$mnt/S"
  base=$(( $(date +%s) - 100000 ))
  for i in $(seq 1 300); do
    echo "file $i" > "$loc/f$i.txt"; touch -d "@$(( base + 2*i + 1 )).37" "$loc/f$i.txt"
  done
  before=$(cd "$loc" && stat -c '%n %Y.%y' f*.txt | md5sum)
  "$kv" sync "$loc" "$mnt/S" --json > "$work/$fs-1.json" || true
  "$kv" sync "$loc" "$mnt/S" --json > "$work/$fs-2.json" || true
  "$kv" sync "$loc" "$mnt/S" --json --merge > "$work/$fs-3.json" || true
  after=$(cd "$loc" && stat -c '%n %Y.%y' f*.txt | md5sum)
  added=$(count fileAdded toDir2 "$work/$fs-1.json")
  errors=$(grep -c '"event":"fileError"' "$work/$fs-1.json" || true)
  again=$(( $(grep -c '"event":"file\(Added\|Modified\)"' "$work/$fs-2.json" || true) ))
  merged=$(( $(grep -c '"event":"file\(Added\|Modified\)"' "$work/$fs-3.json" || true) ))
  # The stick's copies within the file system's step of the local times.
  kept=yes; [ "$before" = "$after" ] || kept="no (local times changed)"
  for i in 1 2 150 300; do
    l=$(stat -c %Y "$loc/f$i.txt"); r=$(stat -c %Y "$mnt/S/f$i.txt" 2>/dev/null || echo 0)
    d=$(( l > r ? l - r : r - l )); [ $d -le 2 ] || kept="no (f$i: $l vs $r)"
  done
  notes=$(grep -h '"event":"note"' "$work/$fs-1.json" "$work/$fs-2.json" | sed 's/.*"text":"\(.*\)"}/\1/' | sort -u | tr "\n" ";" || true)
  printf '| %s | %s added | %s | %s | %s | %s | %s |\n' "$fs" "$added" "$errors" "$again" "$merged" "$kept" "${notes:-}"
  umount "$mnt"; [ "$fs" = exfat ] && losetup -d "$loop" 2>/dev/null || true
done
