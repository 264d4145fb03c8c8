#!/usr/bin/env bash
# Builds the libFuzzer targets (the fuzz preset: clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs every one of them at the same time for
# SECONDS (60 unless given), starting from the seeds in fuzz/corpus. A crash,
# a hang, a leak or any sanitizer report is a finding: it is kept in
# build/fuzz/findings, its log is shown, and the script exits non-zero.
#
#   bash scripts/fuzz.sh [SECONDS]
#
# The seeds are written by fuzz_make_seeds; to make them afresh:
#   build/fuzz/fuzz_make_seeds fuzz/corpus
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
bash scripts/install-deps.sh

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"

build=build/fuzz
findings=$build/findings
work=$(mktemp -d "${TMPDIR:-/tmp}/n52fd-fuzz.XXXXXX")
# The open target writes its image file at every input; a folder in memory
# spares the disk the syncs.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  scratch=$(mktemp -d /dev/shm/n52fd-fuzz.XXXXXX)
else
  scratch=$(mktemp -d "$work/scratch.XXXXXX")
fi
trap 'rm -rf "$work" "$scratch"' EXIT
mkdir -p "$findings"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:allocator_may_return_null=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

# target  seed folders  longest input
targets=(
  "d88_image      images       65536"
  "imd_image      images       65536"
  "td0_image      archives     65536"
  "nfd_image      archives     1100000"
  "open_image     images       65536"
  "raw_image      raw          1021700"
  "key_decoder    keys         4096"
  "screen_translator screen    4096"
  "scp_image      flux/scp     65536"
  "kryoflux_stream flux/kryoflux 65536"
  "hfe_image      flux/hfe     65536"
  "flux_decoder   flux/decoder 200000"
)

pids=()
names=()
for entry in "${targets[@]}"; do
  read -r name seeds longest <<<"$entry"
  mkdir -p "$work/$name"
  (
    cd "$work"
    TMPDIR=$scratch "$OLDPWD/$build/fuzz_$name" \
      -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len="$longest" \
      -print_final_stats=1 -artifact_prefix="$work/$name-" \
      "$work/$name" "$OLDPWD/fuzz/corpus/$seeds" >"$work/$name.log" 2>&1
  ) &
  pids+=($!)
  names+=("$name")
done

passed=0
failed=0
for i in "${!pids[@]}"; do
  name=${names[$i]}
  if wait "${pids[$i]}"; then
    passed=$((passed + 1))
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$name.log")
    printf '%-18s ok      %s inputs in %ss\n' "$name" "${runs:-?}" "$seconds"
  else
    failed=$((failed + 1))
    printf '%-18s FINDING\n' "$name"
    tail -n 60 "$work/$name.log"
    for artifact in "$work/$name"-*; do
      [ -e "$artifact" ] || continue
      cp "$artifact" "$findings/"
      echo "kept $findings/$(basename "$artifact")"
    done
  fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
