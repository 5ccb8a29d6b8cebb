#!/usr/bin/env bash
# configure.sh ON|OFF: (re)configures build/ at the project root with the
# sanitizers on or off. The run and test commands share build/; switching
# rebuilds it. An explicit build type keeps both on the same optimisation.
set -euo pipefail
cd "$(dirname "$0")/.."
sanitize=$1
cache=build/CMakeCache.txt
if [ -f "$cache" ] && ! grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja$' "$cache"; then
  echo "configure.sh: build/ was made with another generator; starting it afresh"
  rm -rf build
fi
# ccache, where installed, shares objects between checkouts of the project.
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEXLO_SANITIZE="$sanitize" "${launcher[@]}" >/dev/null
