#!/usr/bin/env bash
# The test command: installs what is missing, builds build/ with
# AddressSanitizer and UndefinedBehaviorSanitizer and runs every test through
# ctest. The fixture images need root (ntfs-3g mounts); run this as root, or
# with sudo at hand, which is used for the fixtures only.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
start=$(date +%s)

bash scripts/install-deps.sh
bash scripts/configure.sh ON
cmake --build build -j "$jobs"
built=$(date +%s)

if [ "$(id -u)" != 0 ]; then
  command -v sudo >/dev/null || { echo "test.sh: the fixture images need root" >&2; exit 1; }
  sudo bash tests/fixtures/make-all.sh "$PWD/build/fixtures"
fi
# The fixtures test runs first (ctest's fixture order); images that exist are kept.
# A failure of either part fails the command; both run, and the times show.
rc=0
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 900 || rc=$?
tested=$(date +%s)
# The libFuzzer targets (clang, build-fuzz/), about a minute each.
bash scripts/fuzz.sh || rc=$?
end=$(date +%s)
echo "test.sh: build $((built - start)) s, tests $((tested - built)) s, fuzzing $((end - tested)) s"
exit "$rc"
