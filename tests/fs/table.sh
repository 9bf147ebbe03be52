#!/usr/bin/env bash
# Prints, per file system, what a first sync of 300 files onto it does and what the
# next runs copy (a sync, then a merge): kelvosync between a local folder and a small real mount
# (exFAT through exfat-fuse, FAT32 through fusefat or the kernel's vfat, NTFS through ntfs-3g,
# sshfs over an sshd of its own on 127.0.0.1). The first sync runs under strace: the
# "missing" column lists the calls the file system refused as not offered (call, errno,
# how often), the "fallback" column what served instead.
# Needs root, FUSE, loop devices and the packages scripts/setup installs.
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
kv="$here/build/bin/kelvosync"
work="$here/build/fs-table"
sshd_pid=""
cleanup() {
  for m in $(grep -o "$work/[^ ]*" /proc/self/mounts | sort -r); do umount "$m" 2>/dev/null || umount -l "$m"; done
  for img in "$work"/*.img; do
    [ -e "$img" ] || continue
    for l in $(losetup -n -O NAME -j "$img" 2>/dev/null); do losetup -d "$l"; done
  done
  if [ -n "$sshd_pid" ]; then kill "$sshd_pid" 2>/dev/null || true; wait "$sshd_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
cleanup; mkdir -p "$work"

count() { grep -c "\"event\":\"$1\",\"direction\":\"$2\"" "$3" || true; }

# Our own sshd on a free port (another one is tried when the port is taken meanwhile).
start_sshd() {
  local ssh="$work/ssh" port
  mkdir -p "$ssh" /run/sshd
  ssh-keygen -q -t ed25519 -N '' -f "$ssh/host_key"; ssh-keygen -q -t ed25519 -N '' -f "$ssh/id"
  cp "$ssh/id.pub" "$ssh/authorized_keys"
  for attempt in 1 2 3 4 5; do
    port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    cat > "$ssh/sshd_config" <<EOF
ListenAddress 127.0.0.1
Port $port
HostKey $ssh/host_key
AuthorizedKeysFile $ssh/authorized_keys
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin prohibit-password
StrictModes no
UsePAM no
Subsystem sftp internal-sftp
EOF
    rm -f "$ssh/sshd.log"
    /usr/sbin/sshd -D -f "$ssh/sshd_config" -E "$ssh/sshd.log" & sshd_pid=$!
    for i in $(seq 100); do
      grep -q "Server listening on 127.0.0.1 port $port" "$ssh/sshd.log" 2>/dev/null && { ssh_port=$port; return 0; }
      kill -0 "$sshd_pid" 2>/dev/null || break
      sleep 0.05
    done
    kill "$sshd_pid" 2>/dev/null || true; wait "$sshd_pid" 2>/dev/null || true; sshd_pid=""
  done
  return 1
}

# The calls on the mount `$2` refused as not offered, from an strace -y log:
# "call errno xN; ...".
missing() {
  # (readlink's EINVAL says "no link"; a copy between two file systems is
  # refused with EXDEV on any file system.)
  grep -F "$2/" "$1" | grep -oE '^[0-9]+ +[a-z_0-9]+\(.*= -1 (ENOSYS|ENOTSUP|EOPNOTSUPP|EINVAL|EPERM)' |
    grep -v ' readlink(' |
    sed -E 's/^[0-9]+ +([a-z_0-9]+)\(.*= -1 ([A-Z]+)$/\1 \2/' | sort | uniq -c |
    awk '{printf "%s%s %s x%d", sep, $2, $3, $1; sep="; "}'
}

# What the engine does instead of each refused call.
fallback() {
  local out="" sep=""
  add() { out="$out$sep$1"; sep="; "; }
  grep -q 'renameat2 EINVAL\|renameat2 ENOSYS\|renameat2 ENOTSUP' <<<"$1" && add "no-replace rename: look first, then rename"
  grep -q 'copy_file_range' <<<"$1" && add "copy by read/write"
  grep -q 'fchmod ENOSYS\|fchmod EPERM\|fchmod ENOTSUP\|fchmod EOPNOTSUPP' <<<"$1" && add "mode bits as made (read-only not kept)"
  grep -qE '(fsetxattr|setxattr|lsetxattr|fgetxattr|getxattr|lgetxattr|flistxattr) (ENOTSUP|EOPNOTSUPP|ENOSYS)' <<<"$1" && add "no extended attributes (hidden, system, archive not kept)"
  grep -q 'openat2' <<<"$1" && add "paths resolved beneath the root by openat"
  echo "$out"
}

printf '| file system | first sync | errors | no-change copies | merge copies | time kept | missing (first sync) | fallback | notes |\n'
printf '|---|---|---|---|---|---|---|---|---|\n'
for fs in exfat fat32 ntfs sshfs; do
  img="$work/$fs.img"; mnt="$work/$fs-mnt"; loc="$work/$fs-local"
  mkdir -p "$mnt" "$loc"
  case $fs in
    exfat) truncate -s 96M "$img"; mkfs.exfat "$img" >/dev/null; loop=$(losetup -f --show "$img")
           mount.exfat-fuse "$loop" "$mnt" >/dev/null 2>&1 ;;
    fat32) truncate -s 96M "$img"; mkfs.vfat -F 32 "$img" >/dev/null
           if grep -qw vfat /proc/filesystems; then mount -t vfat -o loop,utf8 "$img" "$mnt"; fs="fat32 (vfat)"
           else fusefat -o rw+ "$img" "$mnt" >/dev/null 2>&1; fs="fat32 (fusefat)"; fi ;;
    ntfs)  truncate -s 96M "$img"; mkfs.ntfs -F -q -Q "$img" >/dev/null 2>&1; ntfs-3g "$img" "$mnt" ;;
    sshfs) if ! start_sshd; then printf '| sshfs | sshd did not start | | | | | | | |\n'; continue; fi
           mkdir -p "$work/remote"
           sshfs -o IdentityFile="$work/ssh/id",StrictHostKeyChecking=no,UserKnownHostsFile=/dev/null,BatchMode=yes,port=$ssh_port \
             "root@127.0.0.1:$work/remote" "$mnt" ;;
  esac
  mkdir -p "$mnt/S"
  base=$(( $(date +%s) - 100000 ))
  for i in $(seq 1 300); do
    echo "file $i" > "$loc/f$i.txt"; touch -d "@$(( base + 2*i + 1 )).37" "$loc/f$i.txt"
  done
  key=${fs%% *}
  before=$(cd "$loc" && stat -c '%n %Y.%y' f*.txt | md5sum)
  strace -f -qq -y -o "$work/$key-1.trace" "$kv" sync "$loc" "$mnt/S" --json > "$work/$key-1.json" || true
  "$kv" sync "$loc" "$mnt/S" --json > "$work/$key-2.json" || true
  "$kv" sync "$loc" "$mnt/S" --json --merge > "$work/$key-3.json" || true
  after=$(cd "$loc" && stat -c '%n %Y.%y' f*.txt | md5sum)
  added=$(count fileAdded toDir2 "$work/$key-1.json")
  errors=$(grep -c '"event":"fileError"' "$work/$key-1.json" || true)
  again=$(( $(grep -c '"event":"file\(Added\|Modified\)"' "$work/$key-2.json" || true) ))
  merged=$(( $(grep -c '"event":"file\(Added\|Modified\)"' "$work/$key-3.json" || true) ))
  # The copies within the file system's step of the local times.
  kept=yes; [ "$before" = "$after" ] || kept="no (local times changed)"
  for i in 1 2 150 300; do
    l=$(stat -c %Y "$loc/f$i.txt"); r=$(stat -c %Y "$mnt/S/f$i.txt" 2>/dev/null || echo 0)
    d=$(( l > r ? l - r : r - l )); [ $d -le 2 ] || kept="no (f$i: $l vs $r)"
  done
  miss=$(missing "$work/$key-1.trace" "$mnt")
  notes=$(grep -h '"event":"note"' "$work/$key-1.json" "$work/$key-2.json" | sed 's/.*"text":"\(.*\)"}/\1/' | sort -u | tr "\n" " " || true)
  printf '| %s | %s added | %s | %s | %s | %s | %s | %s | %s |\n' "$fs" "$added" "$errors" "$again" "$merged" "$kept" \
    "${miss:-none}" "$(fallback "$miss")" "${notes:-}"
  umount "$mnt" 2>/dev/null || umount -l "$mnt"
  [ "$key" = exfat ] && losetup -d "$loop" 2>/dev/null || true
done
