#!/bin/bash
# Seed corpora for the fuzz targets: make-seeds.sh FIXTURES OUT
#   FIXTURES  the images tests/fixtures/make-*.sh built (build/fixtures)
#   OUT       gets one folder per target (mft_record, index_block, data_runs,
#             disk_head, ntfs_image, scan_record) and images/ with the tiny
#             volumes made here
# Records, INDX blocks, run lists and disk heads are carved from the fixture
# images; the whole-volume target gets tiny NTFS volumes (mkntfs's smallest,
# changed through ntfs-3g mounts, which needs root; without root the fixture
# volumes' first 2 MiB stand in) with their $LogFile zeroed and the zeros at
# the end cut, packed as the target takes them (carve.py pack). The kept regression inputs (fuzz/regressions/) join each
# corpus. Seeds are named by their sha1: running again adds nothing new.
set -euo pipefail
fixtures=${1:?usage: make-seeds.sh FIXTURES OUT}
out=${2:?usage: make-seeds.sh FIXTURES OUT}
here=$(cd "$(dirname "$0")" && pwd)
carve() { python3 "$here/carve.py" "$@"; }
export LC_ALL=C.UTF-8

mkdir -p "$out"/{mft_record,index_block,data_runs,disk_head,ntfs_image,scan_record,images}
out=$(cd "$out" && pwd)

mounts=()
pids=()
cleanup() {
  local i
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
    if mountpoint -q "${mounts[i]}" 2>/dev/null; then
      umount "${mounts[i]}" 2>/dev/null || umount -l "${mounts[i]}" 2>/dev/null || true
    fi
    wait "${pids[i]}" 2>/dev/null || true
  done
  mounts=()
  pids=()
  [ -n "${work:-}" ] && rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
work=$(mktemp -d "$out/images/.work.XXXXXX")

# ---- carved from the fixture images
shopt -s nullglob
for image in "$fixtures"/*.img; do
  name=$(basename "$image")
  carve head "$image" "$out/disk_head"
  case $name in
    ntfs-*|scan-*|output-*|mbr.img|gpt.img)
      carve records "$image" "$out/mft_record"
      carve blocks "$image" "$out/index_block"
      carve runs "$image" "$out/data_runs"
      ;;
  esac
done
carve synthetic-heads "$out/disk_head"
carve records-file "$out/scan_record"

# ---- tiny volumes for the whole-volume target
vol_mount() { # FILE DIR
  mkdir -p "$2"
  ntfs-3g -o no_detach "$1" "$2" >"$2.log" 2>&1 &
  mounts+=("$2")
  pids+=("$!")
  local n=0
  until mountpoint -q "$2"; do
    n=$((n + 1))
    [ $n -lt 100 ] || { echo "make-seeds.sh: ntfs-3g did not mount $1" >&2; return 1; }
    sleep 0.1
  done
}
vol_umount() { # DIR: waits until ntfs-3g has written everything back
  umount "$1"
  local last=$((${#mounts[@]} - 1))
  wait "${pids[last]}" 2>/dev/null || true
  unset 'mounts[last]' 'pids[last]'
}
# A small picture and a "$I" file of the second format for a recycled item.
png() { printf '\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0\x1f\x15\xc4\x89\0\0\0\rIDATx\x9cc`\0\0\0\x02\0\x01\xe2!\xbc3\0\0\0\0IEND\xaeB`\x82'; }
info2() { # SIZE PATH
  python3 - "$1" "$2" <<'PY'
import struct, sys
path = sys.argv[2].encode('utf-16-le') + b'\0\0'
sys.stdout.buffer.write(struct.pack('<QQQI', 2, int(sys.argv[1]), 132000000000000000, len(path) // 2) + path)
PY
}

tiny() { # NAME KIB CLUSTER FILES [frag]
  local img=$work/$1.img mnt=$work/$1.mnt
  truncate -s "${2}K" "$img"
  mkntfs -F -q -Q -s 512 -c "$3" -H 0 -S 0 -p 0 -L tiny "$img" >/dev/null 2>&1
  vol_mount "$img" "$mnt"
  printf 'hello from a tiny volume\n' >"$mnt/hello.txt"
  png >"$mnt/pic.png"
  mkdir -p "$mnt/docs/deep"
  printf 'inner text\n' >"$mnt/docs/inner.txt"
  head -c 9000 /dev/urandom >"$mnt/docs/deep/nonresident.bin"
  printf 'soon gone\n' >"$mnt/deleted.txt"
  rm "$mnt/deleted.txt"
  if [ "$4" -gt 0 ]; then
    mkdir -p "$mnt/many" "$mnt/old/sub" "$mnt/\$RECYCLE.BIN/S-1-5-21-7"
    local i
    for ((i = 0; i < $4; i++)); do printf '%d\n' "$i" >"$mnt/many/f$i.txt"; done
    for ((i = 0; i < $4; i += 9)); do rm "$mnt/many/f$i.txt"; done
    printf 'old\n' >"$mnt/old/sub/was.txt"
    rm -r "$mnt/old"
    printf 'recycled text\n' >"$mnt/\$RECYCLE.BIN/S-1-5-21-7/\$RAB12CD.txt"
    info2 14 'C:\Users\me\..\notes\old.txt' >"$mnt/\$RECYCLE.BIN/S-1-5-21-7/\$IAB12CD.txt"
    # 120 names of one file: its $FILE_NAMEs spill into extension records.
    for ((i = 0; i < 120; i++)); do ln "$mnt/hello.txt" "$mnt/many/name-$i.txt"; done
  fi
  if [ "${5:-}" = frag ]; then
    # Every other small file removed, then one file written across the
    # holes: hundreds of runs, which an attribute list carries on.
    mkdir -p "$mnt/frag"
    local i
    for ((i = 0; i < 640; i++)); do head -c 1024 /dev/zero | tr '\0' 'f' >"$mnt/frag/f$i"; done
    for ((i = 0; i < 640; i += 2)); do rm "$mnt/frag/f$i"; done
    head -c 327680 /dev/urandom >"$mnt/fragmented.bin"
  fi
  vol_umount "$mnt"
  carve volume "$img" "$out/images/$1.img" $(($2 * 1024))
}

if [ "$(id -u)" = 0 ] && [ -e /dev/fuse ] && command -v mkntfs >/dev/null && command -v ntfs-3g >/dev/null; then
  [ -e "$out/images/tiny-fresh.img" ] || tiny tiny-fresh 1100 4096 0
  [ -e "$out/images/tiny-full.img" ] || tiny tiny-full 2048 4096 290
  [ -e "$out/images/tiny-512.img" ] || tiny tiny-512 1100 512 0
  [ -e "$out/images/tiny-frag.img" ] || tiny tiny-frag 4096 512 0 frag
  carve damage "$out/images/tiny-full.img" "$out/images/tiny-noboot.img" boot
  carve damage "$out/images/tiny-full.img" "$out/images/tiny-record0.img" record0
else
  echo "make-seeds.sh: not root (or no mkntfs/ntfs-3g): the volume seeds are cut from the fixtures" >&2
fi
for image in "$fixtures"/scan-normal.img "$fixtures"/scan-formatted.img "$fixtures"/ntfs-512.img; do
  [ -e "$image" ] && carve volume "$image" "$out/images/head-$(basename "$image")" $((2 << 20))
done
for image in "$out"/images/*.img; do
  carve pack "$image" "$out/ntfs_image"
done

# ---- the kept regression inputs
for target in mft_record index_block data_runs disk_head ntfs_image scan_record; do
  [ -d "$here/regressions/$target" ] || continue
  for f in "$here/regressions/$target"/*; do
    [ -f "$f" ] && cp "$f" "$out/$target/$(sha1sum "$f" | cut -c1-40)"
  done
done
for target in mft_record index_block data_runs disk_head ntfs_image scan_record; do
  printf '%s: %s seeds\n' "$target" "$(find "$out/$target" -type f | wc -l)"
done
