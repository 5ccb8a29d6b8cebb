#!/usr/bin/env bash
# The outputs of vexlo-cli on every fixture image, to show that a change of
# the program's inside leaves what it prints alone: record them before the
# change and compare after it, on the same fixture images (they hold random
# bytes and the times they were made, so outputs are only comparable between
# runs on one set of images).
#
#   bench/golden-outputs.sh record DIR [FIXTURES]   writes DIR/<image>.<command>.out
#   bench/golden-outputs.sh compare DIR [FIXTURES]  runs again and diffs with DIR
#
# Each image gets `list`, then `scan ROW --expand` and `size ROW` for every row
# it lists, each with its exit status. VEXLO_CLI names the program (default
# build/vexlo-cli). Exit 1 when compare finds a difference.
set -euo pipefail
cd "$(dirname "$0")/.."

mode=${1:-}
dir=${2:-}
fixtures=${3:-build/fixtures}
cli=${VEXLO_CLI:-build/vexlo-cli}
[ "$mode" = record ] || [ "$mode" = compare ] && [ -n "$dir" ] ||
  { echo "usage: $0 record|compare DIR [FIXTURES]" >&2; exit 2; }
[ -x "$cli" ] || { echo "$0: $cli not built" >&2; exit 2; }

# One command's stdout and exit status; stderr is progress and is left out.
run() { # OUT ARGS...
  local out=$1 rc=0
  shift
  VEXLO_MOUNTINFO=/dev/null LC_ALL=C timeout 600 "$cli" "$@" > "$out" 2>/dev/null || rc=$?
  echo "exit $rc" >> "$out"
}

outputs() { # DIR: every output of every image into DIR
  local to=$1 img name rows row
  mkdir -p "$to"
  for img in "$fixtures"/*.img; do
    name=$(basename "$img")
    run "$to/$name.list.out" -d "$img" list
    rows=$(grep -c $'^[0-9]*\t' "$to/$name.list.out" || true)
    for ((row = 0; row < rows; row++)); do
      run "$to/$name.scan-$row.out" -d "$img" scan "$row" --expand
      run "$to/$name.size-$row.out" -d "$img" size "$row"
    done
  done
}

if [ "$mode" = record ]; then
  outputs "$dir"
  echo "golden-outputs: $(find "$dir" -name '*.out' | wc -l) outputs in $dir"
  exit 0
fi
now=$(mktemp -d)
trap 'rm -rf "$now"' EXIT
outputs "$now"
if diff -r "$dir" "$now" > "$now.diff"; then
  echo "golden-outputs: $(find "$dir" -name '*.out' | wc -l) outputs, all the same"
  rm -f "$now.diff"
else
  echo "golden-outputs: outputs differ (diff in $now.diff):" >&2
  diff -rq "$dir" "$now" >&2 || true
  exit 1
fi
