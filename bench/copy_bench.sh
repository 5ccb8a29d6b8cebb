#!/bin/bash
# Builds the benchmark image when missing and runs the copy benchmark.
# Usage: bench/copy_bench.sh BUILD_DIR   (a build without sanitizers)
set -euo pipefail
build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$build/bench-data"
"$here/make-bench-image.sh" "$build/bench-data/copy-bench.img"
ninja -C "$build" copy_bench >/dev/null
"$build/bench/copy_bench" "$build/bench-data/copy-bench.img" "$build/bench-data"
