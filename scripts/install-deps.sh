#!/bin/sh
# Installs every Debian 12 package the project needs to build, run and test.
# Safe to run again: apt-get skips what is already there.
set -e
PACKAGES="build-essential cmake ninja-build pkg-config clang llvm libclang-rt-14-dev
  qtbase5-dev qtbase5-dev-tools libqt5svg5 qt5-image-formats-plugins
  libgtest-dev libgmock-dev libbenchmark-dev
  ntfs-3g sleuthkit exfatprogs dosfstools fdisk gdisk util-linux
  xvfb xauth imagemagick fonts-wqy-microhei adwaita-icon-theme oxygen-icon-theme
  python3 coreutils"
missing=""
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  SUDO=""
  [ "$(id -u)" = 0 ] || SUDO=sudo
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends $missing
fi
