#!/bin/sh
# Installs every Debian 12 package the project needs to build, run and test.
# Safe to run again: nothing is fetched when everything is there. Runs as
# root, or through sudo when that exists.
set -e
PACKAGES="build-essential cmake ninja-build pkg-config clang llvm libclang-rt-14-dev
  qtbase5-dev qtbase5-dev-tools libqt5svg5 qt5-image-formats-plugins libwim-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  ntfs-3g sleuthkit exfatprogs dosfstools fdisk gdisk util-linux fusefat exfat-fuse
  xvfb xauth imagemagick fonts-wqy-microhei adwaita-icon-theme oxygen-icon-theme
  python3 coreutils xz-utils"
missing=""
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -n "$missing" ] || exit 0
SUDO=""
if [ "$(id -u)" != 0 ]; then
  command -v sudo >/dev/null || { echo "install-deps.sh: run as root (missing:$missing)" >&2; exit 1; }
  SUDO=sudo
fi
echo "install-deps.sh: installing$missing"
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -q
# shellcheck disable=SC2086
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $missing
