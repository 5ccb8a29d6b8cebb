#!/bin/bash
# The image of the copy benchmark: an MBR disk with one NTFS partition at
# sector 2048 holding about 300 MB of files written through ntfs-3g: two
# contiguous files and one fragmented into pieces of 256 KiB. IMAGE.files
# lists "record<TAB>size<TAB>path" for each. Usage: make-bench-image.sh IMAGE
set -euo pipefail
img=$1
[ -f "$img" ] && [ -f "$img.files" ] && exit 0
work=$(mktemp -d "$(dirname "$img")/.bench.XXXXXX")
mnt=$work/mnt pid=""
cleanup() {
  if mountpoint -q "$mnt" 2>/dev/null; then umount "$mnt" || umount -l "$mnt"; fi
  [ -n "$pid" ] && wait "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mount_vol() {
  mkdir -p "$mnt"
  ntfs-3g -o no_detach "$work/vol" "$mnt" >"$work/log" 2>&1 &
  pid=$!
  for _ in $(seq 300); do mountpoint -q "$mnt" && return; sleep 0.1; done
  cat "$work/log" >&2; exit 1
}
umount_vol() { sync; umount "$mnt"; wait "$pid" || true; pid=""; }

truncate -s 640M "$work/vol"
mkntfs -F -q -Q -s 512 -c 4096 -p 2048 -H 255 -S 63 -L bench "$work/vol" >/dev/null 2>&1
mount_vol
head -c $((120 * 1024 * 1024)) /dev/urandom > "$mnt/contiguous-1.bin"
head -c $((80 * 1024 * 1024)) /dev/urandom > "$mnt/contiguous-2.bin"
# Fragmented: the free space becomes a checkerboard of 256 KiB holes, and
# the file is written into them a piece at a time.
mkdir "$mnt/fill"
for i in $(seq 0 859); do head -c 262144 /dev/zero > "$mnt/fill/f$i"; done
dd if=/dev/zero of="$mnt/ballast" bs=1M status=none 2>/dev/null || true
for i in $(seq 0 2 859); do rm "$mnt/fill/f$i"; done
python3 -c "
import os, sys
with open(sys.argv[1], 'wb') as f:
    for _ in range(400):
        f.write(os.urandom(262144)); f.flush()
" "$mnt/fragmented.bin"
rm -rf "$mnt/fill" "$mnt/ballast"
for f in contiguous-1.bin contiguous-2.bin fragmented.bin; do
  printf '%s\t%s\t%s\n' "$(stat -c %i "$mnt/$f")" "$(stat -c %s "$mnt/$f")" "$f"
done > "$work/files"
umount_vol
vsec=$(($(stat -c %s "$work/vol") / 512))
truncate -s $(((2048 + vsec + 2048) * 512)) "$work/disk"
printf 'label: dos\nstart=2048, size=%d, type=7\n' "$vsec" | sfdisk -q --no-reread --no-tell-kernel "$work/disk" >/dev/null
dd if="$work/vol" of="$work/disk" bs=1M seek=1 conv=notrunc,sparse status=none
mv "$work/files" "$img.files"
mv "$work/disk" "$img"
