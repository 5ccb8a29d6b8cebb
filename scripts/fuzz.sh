#!/usr/bin/env bash
# The bounded fuzz run: scripts/fuzz.sh [SECONDS]
# Builds the libFuzzer targets of fuzz/ in build-fuzz/ (clang, AddressSanitizer,
# UndefinedBehaviorSanitizer; every layer with the fuzzer's instrumentation),
# makes the seed corpora from the fixture images (fuzz/make-seeds.sh) and runs
# each target for SECONDS (default 60). It fails when a target finds a crash,
# an input that takes more than 10 s, a leak or more than 2.5 GB of memory;
# the input is kept in build-fuzz/findings/TARGET/ (replay it with
# build-fuzz/fuzz/fuzz_TARGET FILE, then keep it in fuzz/regressions/TARGET/
# once fixed). Executions per second and coverage go to build-fuzz/fuzz-stats.txt.
#
# The seed is fixed (VEXLO_FUZZ_SEED, default 1), so a run on the same
# corpus and binaries repeats itself: what CI finds, a developer finds again;
# set another seed to explore further.
#
# Environment: VEXLO_FUZZ_BUILD (build folder, default build-fuzz),
# VEXLO_FIXTURES (default build/fixtures), VEXLO_FUZZ_TARGETS (default all).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-${VEXLO_FUZZ_SECONDS:-60}}
build=${VEXLO_FUZZ_BUILD:-build-fuzz}
fixtures=${VEXLO_FIXTURES:-build/fixtures}
targets=${VEXLO_FUZZ_TARGETS:-"mft_record index_block data_runs disk_head ntfs_image scan_record"}
jobs=$(nproc 2>/dev/null || echo 2)
seed=${VEXLO_FUZZ_SEED:-1}

if [ ! -f "$build/CMakeCache.txt" ] || ! grep -q '^VEXLO_FUZZ:BOOL=ON' "$build/CMakeCache.txt"; then
  CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVEXLO_FUZZ=ON -DVEXLO_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target fuzzers -j "$jobs"

# The tiny volumes of the seeds are made through ntfs-3g mounts (root).
if [ "$(id -u)" != 0 ] && command -v sudo >/dev/null; then
  sudo bash fuzz/make-seeds.sh "$fixtures" "$build/seeds"
else
  bash fuzz/make-seeds.sh "$fixtures" "$build/seeds"
fi

# The targets write copies and records into a scratch folder of their own;
# it lives here, and no file may grow past 4 GiB (a write beyond fails with
# EFBIG instead of filling the disk: libFuzzer leaves SIGXFSZ alone).
scratch=$build/tmp
rm -rf "$scratch"
mkdir -p "$scratch"
stats=$build/fuzz-stats.txt
: >"$stats"
failed=""
for target in $targets; do
  corpus=$build/corpus/$target
  findings=$build/findings/$target
  log=$build/logs/$target.log
  mkdir -p "$corpus" "$findings" "$(dirname "$log")"
  status=0
  (
    ulimit -f $((4 * 1024 * 1024))
    trap '' XFSZ
    TMPDIR=$PWD/$scratch ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 \
      "$build/fuzz/fuzz_$target" "$corpus" "$build/seeds/$target" \
      -max_total_time="$seconds" -seed="$seed" -timeout=10 -rss_limit_mb=2560 -malloc_limit_mb=2560 \
      -handle_xfsz=0 -print_final_stats=1 -artifact_prefix="$findings/" >"$log" 2>&1
  ) || status=$?
  pcs=$(sed -n 's/.*PC tables (\([0-9]*\) PCs).*/\1/p' "$log" | head -1)
  done_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -1 || true)
  cov=$(sed -n 's/.* cov: \([0-9]*\) .*/\1/p' <<<"$done_line")
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  line=$(printf '%-12s %8s runs %6s exec/s  cov %5s of %5s PCs (%s%%)' "$target" "${execs:-?}" "${rate:-?}" \
    "${cov:-?}" "${pcs:-?}" "$([ -n "$cov" ] && [ -n "$pcs" ] && echo $((100 * cov / pcs)) || echo '?')")
  if [ "$status" != 0 ]; then
    line="$line  FAILED (exit $status, see $log)"
    failed="$failed $target"
    grep -E 'ERROR:|SUMMARY:' "$log" | head -5 >&2 || true
  fi
  echo "$line" | tee -a "$stats"
done
rm -rf "$scratch"
if [ -n "$failed" ]; then
  echo "fuzz.sh: findings in:$failed (inputs in $build/findings/)" >&2
  exit 1
fi
