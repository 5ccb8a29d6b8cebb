#!/usr/bin/env bash
# The run command: installs what is missing, builds build/ (no sanitizers)
# and opens the window on the demo disk image build/demo.img, unpacked from
# demo/demo.img.xz. Extra arguments go to vexlo (for example more -d PATHs).
#
# Without a display (DISPLAY and WAYLAND_DISPLAY unset) the window runs for
# VEXLO_DEMO_SECONDS seconds (default 20) on a virtual X server (Xvfb) and a
# screenshot lands in build/vexlo-demo.png; to see the window itself, run
# this on a desktop or through ssh -X.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)

bash scripts/install-deps.sh
bash scripts/configure.sh OFF
cmake --build build -j "$jobs" --target vexlo vexlo-cli

if [ ! -f build/demo.img ] || [ demo/demo.img.xz -nt build/demo.img ]; then
  xz -dc demo/demo.img.xz | cp --sparse=always /dev/stdin build/demo.img.tmp
  mv build/demo.img.tmp build/demo.img
fi
echo "run.sh: the demo disk build/demo.img holds:"
build/vexlo-cli -d build/demo.img list || true

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec build/vexlo -d build/demo.img "$@"
fi

seconds=${VEXLO_DEMO_SECONDS:-20}
shot=build/vexlo-demo.png
echo "run.sh: no display; running vexlo for $seconds s under Xvfb, screenshot in $shot"
echo "run.sh: (on a desktop or over ssh -X the window opens for real)"
# shellcheck disable=SC2016
xvfb-run -a -s "-screen 0 1280x960x24" bash -c '
  "$1" -d "$2" "${@:5}" &
  pid=$!
  sleep "$3"
  import -window root "$4" 2>/dev/null || echo "run.sh: no screenshot (ImageMagick import failed)"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
' run-vexlo build/vexlo build/demo.img "$seconds" "$shot" "$@"
[ -f "$shot" ] && echo "run.sh: screenshot: $shot"
