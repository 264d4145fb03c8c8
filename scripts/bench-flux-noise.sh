#!/usr/bin/env bash
# How far the decoder reads worn flux, and how fast. n52fd_flux_noise
# (bench/flux_noise/) makes a known disk of random bytes into full-disk
# SCP captures of three revolutions, 6 % fast with a 3 % wobble, one for
# each kind and level of noise, decodes each through the product's path
# and counts its sectors right, flagged, repaired and wrong (read good
# with other bytes). Then the capture without noise and the one at the
# worst noise (18 % of a cell on every transition) are written out and
# hyperfine times `n52fd-image convert FILE out.d88` against `xxd FILE
# >/dev/null` in one session; /usr/bin/time -v gives the converter's peak
# resident size.
#
# Targets: no sector wrong in any case; the conversion of the clean
# capture in at most 0.3 of xxd's wall time, of the worst in at most 1.0;
# a peak resident size under 64 MB for both. The table at the end says
# pass or fail; the exit status is 1 when any target is missed.
# bench/README.md has the figures of a run.
#
#   bash scripts/bench-flux-noise.sh    (RUNS=N for another number of runs)
#
# Timing on a busy machine says little: run it on an idle one.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${RUNS:-10}

cmake --preset release >/dev/null
cmake --build --preset release -j "${JOBS:-8}" --target n52fd-image n52fd_flux_noise

build=$PWD/build/release
tool=$build/imagetool/n52fd-image
noise=$build/bench/n52fd_flux_noise
work=$(mktemp -d "${TMPDIR:-/tmp}/n52fd-flux-noise.XXXXXX")
trap 'rm -rf "$work"' EXIT

failed=0
echo "== sectors read at each kind and level of noise"
"$noise" | tee "$work/table.txt" || failed=1

echo "== the clean capture and the worst, written out"
"$noise" --case=clean --scp="$work/clean.scp" >/dev/null
"$noise" --case=transition18 --scp="$work/worst.scp" >/dev/null
ls -l "$work/clean.scp" "$work/worst.scp"

source bench/convert-against-xxd.sh
results=()
for name in clean worst; do
  "$tool" convert --force "$work/$name.scp" "$work/$name.d88"
  convertAgainstXxd "$name" "$work/$name.scp" "xxd $work/$name.scp" "$([ "$name" = clean ] && echo 0.3 || echo 1.0)"
done

echo
echo "capture   convert      xxd      ratio             peak RSS (< 64 MB)"
for line in "${results[@]}"; do echo "$line"; done
exit "$failed"
