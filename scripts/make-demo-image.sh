#!/usr/bin/env bash
# Builds the demo disk that `scripts/run.sh` opens: an MBR disk image with
# one NTFS partition (mkntfs, filled through an ntfs-3g mount) holding live
# files and folders with Chinese names, a picture and texts to preview,
# deleted files and a deleted folder tree, files whose folder is gone (lost
# path), and a recycle bin with $R/$I pairs in both $I formats (a file and a
# folder each), one of them emptied again; 300 files in one folder, so the
# $MFT holds more than 256 records and the scan is a normal one.
#
# Writes demo/demo.img.xz (shipped in the repository, so nobody needs root
# to try the program) and demo/demo.img.manifest.txt (what is on it, with
# The Sleuth Kit's view). Needs root for the FUSE mount.
#
# Usage: scripts/make-demo-image.sh [OUTDIR]   (default: demo/)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../tests/fixtures/libntfs.sh
. "$here/../tests/fixtures/libntfs.sh"

out=${1:-$here/../demo}
mkdir -p "$out"
out=$(cd "$out" && pwd)
libntfs_require
command -v xz >/dev/null || die "xz not found: run scripts/install-deps.sh"
libntfs_tempdir "$out"
work=$WORK
vol=$work/demo.vol
m=$work/mnt

vol_create "$vol" 32 4096 VEXLO-DEMO
manifest_begin "$work/body"
vol_mount "$vol" "$m"
lostdir_create "$m"
populate_common "$m"
recycle_common "$m"
delete_common "$m"
lostdir_delete "$m"
vol_umount "$m"
vol_mount "$vol" "$m"
lostdir_reuse "$m"
manifest_entries live "$m"
vol_umount "$m"
manifest_settle "$vol" "$LOSTDIR_RECORD"
disk_from_volume "$vol" "$work/demo.img"
fls -r -p -o "$PART_START" "$work/demo.img" > "$work/fls" || die "fls cannot read the demo image"
for want in '文档/新文件.txt' '\* .*文档/草稿.txt' '\* .*文档/旧资料/子目录/c.png' '\$RA1B2C3.txt' \
            '\$ID4E5F6' '\$RK1L2M3/山.png' 'OrphanFiles/遗失的文件.txt'; do
  grep -q "$want" "$work/fls" || die "fls does not show $want"
done

{
  printf '# demo.img: the demo disk of scripts/run.sh (made by scripts/make-demo-image.sh)\n'
  printf '# MBR disk, one NTFS partition (type 07) at sector %d, 4096-byte clusters, label VEXLO-DEMO\n' "$PART_START"
  printf '# columns: state kind mft size sha256 path [note]\n'
  printf '#   live: in its folder; deleted: removed; recycled: a $R item of the recycle bin,\n'
  printf '#   note = the former path its $I file holds and the $I format; emptied: recycled,\n'
  printf '#   then removed from the bin; lost: deleted with its folder, whose record now\n'
  printf '#   holds another file\n'
  cat "$MANIFEST"
  printf '## fls -r -p -o %d demo.img\n' "$PART_START"
  cat "$work/fls"
} > "$work/manifest"

xz -9e -T1 -c "$work/demo.img" > "$work/demo.img.xz"
mv "$work/manifest" "$out/demo.img.manifest.txt"
mv "$work/demo.img.xz" "$out/demo.img.xz"
echo "made $out/demo.img.xz ($(stat -c %s "$out/demo.img.xz") bytes) and demo.img.manifest.txt"
