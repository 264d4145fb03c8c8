#!/usr/bin/env bash
# Builds n52fd and starts it on a fresh copy of the demo disk, so the
# disk the build made never changes. Extra arguments go to n52fd.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target n52fd demo_disk
mkdir -p demo-run
cp build/release/demo/n52demo.d88 demo-run/n52demo.d88
rm -f demo-run/n52demo.d88.orig
exec build/release/n52fd --fd0=demo-run/n52demo.d88 --printer=demo-run/printout.prn "$@"
