#!/usr/bin/env bash
# What `n52fd-image info` takes on files that claim far more than a disk
# holds: n52fd_make_oversized_images (bench/oversized_images/) writes them,
# a few kilobytes each, and a KryoFlux track file of 3 GB, sparse. For each,
# /usr/bin/time -v gives the peak resident size and the wall time, and the
# run must refuse the file in one line "malformed ...".
#
# Targets: every file refused, each under 256 MB and 10 s. The table says
# pass or fail; the exit status is 1 when any target is missed.
#
#   bash bench/oversized-info.sh
set -euo pipefail
cd "$(dirname "$0")/.."

source bench/tool-setup.sh
tool_setup oversized n52fd_make_oversized_images

"$build/bench/n52fd_make_oversized_images" "$work/files" >"$work/list"

failed=0
printf '%-28s %-60s %6s %10s %8s  %s\n' file claim status "peak kB" "wall s" verdict
while IFS=$'\t' read -r path claim; do
  status=0
  /usr/bin/time -v -o "$work/time" "$tool" info "$path" >"$work/out" 2>"$work/err" || status=$?
  peak=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time")
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$work/time")
  # m:ss.ss to seconds
  seconds=$(awk -v t="$wall" 'BEGIN { n = split(t, p, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + p[i]; print s }')
  lines=$(wc -l <"$work/err")
  verdict=pass
  if [ "$status" != 2 ] || [ "$lines" != 1 ] || ! grep -q ': malformed ' "$work/err"; then verdict="FAIL (not refused)"; fi
  if [ "$peak" -ge 262144 ]; then verdict="FAIL (memory)"; fi
  if awk -v s="$seconds" 'BEGIN { exit !(s >= 10) }'; then verdict="FAIL (time)"; fi
  [ "$verdict" = pass ] || failed=1
  printf '%-28s %-60s %6s %10s %8s  %s\n' "${path#"$work/files/"}" "$claim" "$status" "$peak" "$seconds" "$verdict"
  sed "s|$work/files/||" "$work/err" | sed 's/^/    /'
done <"$work/list"
exit $failed
