#!/usr/bin/env bash
# Converting a whole flux capture to D88 against xxd reading the same file.
# n52fd_make_flux_disk writes the known disk (tests/fixtures/flux/source.d88, or
# DISK=...) as a three-revolution SCP of about 60 MB, the same flux as 154
# KryoFlux stream files, and an HFE of its cells, played as a slightly worn
# drive would (1 % fast, a 0.5 % wobble, jitter of a twentieth of a cell).
# Each is converted once and compared with the disk (n52fd-image diff must
# find every sector the same); then hyperfine times, side by side in one
# session, `n52fd-image convert FILE out.d88` and `xxd FILE >/dev/null`
# (the KryoFlux set is opened by its first track file, and xxd reads all
# its files through one cat), and
# /usr/bin/time -v gives the converter's peak resident size.
#
# Targets: the conversion in at most 0.3 of xxd's wall time, and a peak
# resident size under 64 MB, for each of the three. The table at the end
# says pass or fail; the exit status is 1 when any target is missed.
# bench/README.md has the figures of a run.
#
#   bash bench/flux-convert.sh          (RUNS=N for another number of runs)
#
# Timing on a busy machine says little: run it on an idle one.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${RUNS:-10}
disk=$(realpath "${DISK:-tests/fixtures/flux/source.d88}")

source bench/tool-setup.sh
tool_setup flux n52fd_make_flux_disk

echo "== making the flux files of $disk"
"$build/bench/n52fd_make_flux_disk" "$disk" "$work"
ls -l "$work/disk.scp" "$work/disk.hfe"
echo "kryoflux: $(ls "$work/kryoflux" | wc -l) files, $(cat "$work"/kryoflux/*.raw | wc -c) bytes"

# What convert reads, and xxd's command over the same bytes.
names=(SCP KryoFlux HFE)
inputs=("$work/disk.scp" "$work/kryoflux/track00.0.raw" "$work/disk.hfe")
xxdRuns=("xxd $work/disk.scp" "cat $work/kryoflux/*.raw | xxd" "xxd $work/disk.hfe")

echo "== each converted once, and compared with the disk"
for i in "${!names[@]}"; do
  name=${names[$i]}
  input=${inputs[$i]}
  "$tool" convert --force "$input" "$work/$name.d88"
  if "$tool" diff "$work/$name.d88" "$disk" >"$work/$name.diff"; then
    echo "$name: every sector as on the disk"
  else
    echo "$name: the converted disk differs from the disk:"
    head -n 20 "$work/$name.diff"
    exit 1
  fi
done

source bench/convert-against-xxd.sh
failed=0
results=()
for i in "${!names[@]}"; do
  convertAgainstXxd "${names[$i]}" "${inputs[$i]}" "${xxdRuns[$i]}" 0.3
done

echo
echo "format    convert      xxd      ratio             peak RSS (< 64 MB)"
for line in "${results[@]}"; do echo "$line"; done
exit "$failed"
