#!/usr/bin/env bash
# Builds n52fd and runs every test: once optimised, once under
# AddressSanitizer and UndefinedBehaviorSanitizer; then the drive test on
# the Linux floppy driver under QEMU (tests/drive-vm/run.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

jobs=$(nproc)
for preset in release sanitize; do
  echo "== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done
echo "== drive" && bash tests/drive-vm/run.sh build/release
echo "== fuzz" && bash scripts/fuzz.sh 60
bash scripts/package-check.sh
