#!/usr/bin/env bash
# Line coverage of the fuzz corpora: scripts/fuzz-coverage.sh
# Builds the fuzz targets once more with llvm-cov's instrumentation in
# build-fuzzcov/, runs every input of build-fuzz/corpus/TARGET and of the
# seeds once (no fuzzing), and prints llvm-cov's report per target, for the
# files of the layers the target reaches. Run scripts/fuzz.sh first.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${VEXLO_FUZZCOV_BUILD:-build-fuzzcov}
corpora=${VEXLO_FUZZ_BUILD:-build-fuzz}
targets=${VEXLO_FUZZ_TARGETS:-"mft_record index_block data_runs disk_head ntfs_image scan_record"}
jobs=$(nproc 2>/dev/null || echo 2)

if [ ! -f "$build/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVEXLO_FUZZ=ON -DVEXLO_FUZZ_COVERAGE=ON -DVEXLO_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target fuzzers -j "$jobs"
scratch=$PWD/$build/tmp
mkdir -p "$scratch" "$build/profiles"
for target in $targets; do
  rm -f "$build/profiles/$target".*
  ( ulimit -f $((4 * 1024 * 1024)); trap '' XFSZ
    TMPDIR=$scratch LLVM_PROFILE_FILE="$PWD/$build/profiles/$target.%p.profraw" ASAN_OPTIONS=detect_leaks=0 \
      "$build/fuzz/fuzz_$target" -runs=0 -handle_xfsz=0 "$corpora/corpus/$target" "$corpora/seeds/$target" \
      >"$build/profiles/$target.log" 2>&1 ) || true
  llvm-profdata merge -sparse "$build/profiles/$target".*.profraw -o "$build/profiles/$target.profdata"
  # Lines covered per layer (of the files linked in), then the total.
  llvm-cov report "$build/fuzz/fuzz_$target" -instr-profile="$build/profiles/$target.profdata" \
    -ignore-filename-regex='(autogen|/usr/|fuzz/)' >"$build/profiles/$target.report"
  awk -v target="$target" -v root="$PWD/" '
    $1 ~ /\.(cpp|h)$/ { f = $1; sub(root, "", f); split(f, p, "/"); layer = p[1];
                       lines[layer] += $8; missed[layer] += $9; all += $8; allMissed += $9 }
    END { printf "%-12s", target;
          for (l in lines) if (lines[l] > 0) printf " %s %d%%", l, 100 * (lines[l] - missed[l]) / lines[l];
          printf "  total %d/%d lines (%d%%)\n", all - allMissed, all, all ? 100 * (all - allMissed) / all : 0 }
  ' "$build/profiles/$target.report"
done
rm -rf "$scratch"
