#!/usr/bin/env bash
# Runs of the built quendril where the output's folder or name is one that a rename
# cannot serve, or that another process swaps while the run looks at it:
#   - an append-only folder (chattr +a, on an ext4 loop mount): an existing output
#     is written in place, a new name refused, and no temporary file is left;
#   - an output that is a mount point (a single file bound over it, as a container's
#     volume is): the complete file is copied into it in place;
#   - a device and a PEM file exchanged by RENAME_EXCHANGE in a loop beside 300 runs:
#     the PEM file is never written over.
# Needs root (loop and bind mounts, chattr, mknod); exits 77 (skipped) with a
# message where it is not root or the machine refuses loop mounts.
set -u
quendril=$1
example=$2
[ "$(id -u)" = 0 ] || { echo "needs root for loop and bind mounts, chattr and mknod; skipped"; exit 77; }
for tool in mkfs.ext4 chattr python3 mount; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing"; exit 1; }
done
work=$(mktemp -d)
mounted=()
cleanup() {
  for m in "${mounted[@]}"; do umount "$m" 2>/dev/null; done
  [ -d "$work/mnt/a" ] && chattr -a "$work/mnt/a" 2>/dev/null
  umount "$work/mnt" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }
earlier=$'@VERSION 10000\r\n\r\n@SYSENV 0\r\n@TILE 0\r\n'
cp "$example" "$work/in.pem"
(cd "$work" && "$quendril" in.pem expected.pas 95 >/dev/null 2>&1) || { echo "FAIL: the example does not convert"; exit 1; }

# An append-only folder on ext4.
dd if=/dev/zero of="$work/fs.img" bs=1M count=16 status=none
mkfs.ext4 -q -F "$work/fs.img" || { echo "FAIL: mkfs.ext4"; exit 1; }
mkdir "$work/mnt"
if ! mount -o loop "$work/fs.img" "$work/mnt" 2>/dev/null; then
  echo "loop mounts are refused here; skipped"
  exit 77
fi
mkdir "$work/mnt/a"
cp "$work/in.pem" "$work/mnt/a/in.pem"
printf '%s' "$earlier" > "$work/mnt/a/out.pas"
before=$(stat -c %i "$work/mnt/a/out.pas")
chattr +a "$work/mnt/a"
console=$(cd "$work/mnt/a" && "$quendril" in.pem out.pas 95 2>&1)
[ "$console" = $'Done.\r' ] || fail "append-only folder, existing output: $console"
cmp -s "$work/mnt/a/out.pas" "$work/expected.pas" || fail "append-only folder: the output is not the conversion"
[ "$(stat -c %i "$work/mnt/a/out.pas")" = "$before" ] || fail "append-only folder: not written in place"
console=$(cd "$work/mnt/a" && "$quendril" in.pem new.pas 95 2>&1)
[ "$console" = $'QUENDRIL: Unable to open file\r' ] || fail "append-only folder, new name: $console"
[ "$(ls -A "$work/mnt/a" | tr '\n' ' ')" = "in.pem out.pas " ] || fail "append-only folder holds: $(ls -A "$work/mnt/a")"
chattr -a "$work/mnt/a"

# An output that is a mount point.
mkdir "$work/b"
cp "$work/in.pem" "$work/b/in.pem"
printf '%s' "$earlier" > "$work/b/out.pas"
printf '%s' "$earlier" > "$work/volume.pas"
if mount --bind "$work/volume.pas" "$work/b/out.pas" 2>/dev/null; then
  mounted+=("$work/b/out.pas")
  console=$(cd "$work/b" && "$quendril" in.pem out.pas 95 2>&1)
  [ "$console" = $'Done.\r' ] || fail "mount point: $console"
  cmp -s "$work/b/out.pas" "$work/expected.pas" || fail "mount point: the output is not the conversion"
  umount "$work/b/out.pas" && mounted=()
  cmp -s "$work/volume.pas" "$work/expected.pas" || fail "mount point: the mounted file does not hold the conversion"
  [ "$(ls -A "$work/b" | tr '\n' ' ')" = "in.pem out.pas " ] || fail "mount point folder holds: $(ls -A "$work/b")"
else
  echo "bind mounts are refused here; the mount point's case skipped"
fi

# A device and a PEM file exchanged in a loop while quendril runs 300 times.
mkdir "$work/c"
cp "$work/in.pem" "$work/c/in.pem"
printf '@VERSION 10000\nboard\n\n\n\n@POLY 0 0 0 0 0 0 0 0 0 1 2 3 4 0 0 0 0 0 0 0 0 0 0 0 0 0 1 5 6\n' > "$work/c/board.pem"
cp "$work/c/board.pem" "$work/pem.keep"
mknod "$work/c/out.pas" c 1 3   # as /dev/null
python3 - "$work/c/out.pas" "$work/c/board.pem" "$work/stop" <<'PY' &
import ctypes, os, sys
libc = ctypes.CDLL(None, use_errno=True)
AT_FDCWD, RENAME_EXCHANGE = -100, 2
a, b, stop = (s.encode() for s in sys.argv[1:])
while not os.path.exists(stop):
    libc.renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE)
PY
racer=$!
lost=0
for run in $(seq 300); do
  (cd "$work/c" && "$quendril" in.pem out.pas 95 >/dev/null 2>&1)
  # The names hold still while they are looked at, once the racer has stopped; a
  # racer that is gone ends the test rather than the wait.
  kill -STOP "$racer" 2>/dev/null || { fail "the racer ended before run $run"; break; }
  state=
  until [ "$state" = T ]; do
    state=$(cut -d' ' -f3 "/proc/$racer/stat" 2>/dev/null) || { fail "the racer ended in run $run"; break 2; }
  done
  regular=0
  for name in out.pas board.pem; do
    [ -f "$work/c/$name" ] || continue
    regular=$((regular + 1))
    cmp -s "$work/c/$name" "$work/pem.keep" || lost=$((lost + 1))
  done
  [ "$regular" = 1 ] || lost=$((lost + 1))
  kill -CONT "$racer"
done
touch "$work/stop"
wait "$racer"
[ "$lost" = 0 ] || fail "the PEM file was written over in $lost of 300 runs"

[ "$failed" = 0 ] && echo "append-only folder, mount point and 300 raced runs: as they should be"
exit "$failed"
