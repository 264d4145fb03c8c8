#!/usr/bin/env bash
# The whole program against xxd on the same 1 MB image, on two disks: the
# demo disk (mostly blanks and text) and a disk of random bytes (every byte
# value, so every code's pair rules, the text column's substitutions and
# the translator's glyphs run; made by make_random_disk from a fixed seed).
# The walk steps through every sector: RETURN x4 takes the address
# 0/01/0/01, 2,002 downs go round head 0, "1" switches to head 1, 2,002
# downs go round head 1, ESC ends the run: 4,006 read-display cycles, each a
# full screen, where xxd formats the file once. For each disk everything
# runs in one hyperfine session, n52fd once as the PC-98 byte stream (sjis
# mode) and once on a pseudo-terminal of 80x25 (utf8 mode).
#
# Targets, taken on the random disk: the sjis walk in at most 0.5 of the
# wall time of `xxd IMAGE >/dev/null`; the utf8 walk in at most 0.5 of the
# processor time of `xxd IMAGE | cat` on the same kind of pseudo-terminal,
# each program's own time (see below); exactly one write(2) to the screen
# per cycle in both modes; a peak resident size under 8 MB. The demo disk's
# figures are shown beside them. The table at the end says pass or fail for
# each; the exit status is 1 when any target is missed. bench/README.md has
# the figures of a run and how they are read.
#
#   bash scripts/bench-walk.sh         (RUNS=N for another number of runs)
#
# Timing on a busy machine says little: run it on an idle one.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${RUNS:-100}
bash scripts/install-deps.sh

cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"

build=$PWD/build/release
n52fd=$build/n52fd
driver=$build/n52fd_pty_walk
work=$(mktemp -d "${TMPDIR:-/tmp}/n52fd-walk.XXXXXX")
trap 'rm -rf "$work"' EXIT
cp "$build/demo/n52demo.d88" "$work/demo.d88"
"$build/make_random_disk" "$work/random.d88"
cd "$work"

# n copies of a byte string.
repeat() { local i; for ((i = 0; i < $2; i++)); do printf '%b' "$1"; done; }
{ printf '\r\r\r\r'; repeat '\n' 2002; printf '1'; repeat '\n' 2002; printf '\033'; } >sjis.keys
# On a terminal down is ESC [ B. The ESC that ends the run is followed at
# once by a RETURN, which the viewer never reads; it tells the key decoder
# the ESC is a key of its own, so the run does not sit out the 50 ms a lone
# ESC waits for the rest of a sequence.
{ printf '\r\r\r\r'; repeat '\033[B' 2002; printf '1'; repeat '\033[B' 2002; printf '\033\r'; } >utf8.keys
# The first display alone, to take the writes of start and end away from the count.
printf '\r\r\r\r\033' >start-sjis.keys
printf '\r\r\r\r\033\r' >start-utf8.keys
cycles=4006

# Only writes to standard output count: the terminal the screen is drawn on.
screenWrites() { grep -c '^write(1,' "$1" || true; }
peakKilobytes() { sed -n 's/^[[:space:]]*Maximum resident set size (kbytes): //p' "$1"; }
# hyperfine's JSON: one "command" line, then a "median" line, per command.
median() {
  awk -v want="$2" '
    /"command":/ { name = $0; sub(/.*"command": *"/, "", name); sub(/".*/, "", name) }
    /"median":/ && name == want { value = $0; sub(/.*"median": */, "", value); sub(/,.*/, "", value); print value; exit }
  ' "$1"
}
# The median of the seconds noted, one a line (bash's time writes "user+system").
cpuMedian() {
  awk -F+ '{ print $1 + $2 }' "$1" | sort -g |
    awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
milliseconds() { awk -v a="$1" 'BEGIN { printf "%.2f ms", a * 1000 }'; }

# Measures the walk on $1.d88 and sets, with the disk's name in front:
# Sjis (wall, s), Xxd (wall, s), Utf8Cpu, TerminalCpu, Utf8Own, XxdCpu (s),
# SjisWrites, Utf8Writes, SjisPeak, Utf8Peak (kB).
walkDisk() {
  local disk=$1
  local sjisRun="$n52fd --console=sjis --fd0=$disk.d88"
  local utf8Run="$n52fd --console=utf8 --fd0=$disk.d88"
  echo
  echo "######## $disk disk"
  echo "== the walk, once, to see that it runs"
  $sjisRun <sjis.keys >sjis.screen
  $driver utf8.keys -- $utf8Run >/dev/null
  echo "sjis screen bytes: $(wc -c <sjis.screen)"

  echo "== write(2) calls to the screen"
  strace -o sjis.trace -e trace=write $sjisRun <sjis.keys >/dev/null
  strace -o start-sjis.trace -e trace=write $sjisRun <start-sjis.keys >/dev/null
  $driver utf8.keys -- strace -o utf8.trace -e trace=write $utf8Run
  $driver start-utf8.keys -- strace -o start-utf8.trace -e trace=write $utf8Run
  local sjisWrites=$(($(screenWrites sjis.trace) - $(screenWrites start-sjis.trace)))
  local utf8Writes=$(($(screenWrites utf8.trace) - $(screenWrites start-utf8.trace)))
  echo "sjis: $sjisWrites writes for $((cycles - 1)) cycles after the first"
  echo "utf8: $utf8Writes writes for $((cycles - 1)) cycles after the first"

  echo "== peak resident size"
  /usr/bin/time -v -o sjis.time $sjisRun <sjis.keys >/dev/null
  $driver utf8.keys -- /usr/bin/time -v -o utf8.time $utf8Run
  local sjisPeak utf8Peak
  sjisPeak=$(peakKilobytes sjis.time)
  utf8Peak=$(peakKilobytes utf8.time)
  echo "sjis: $sjisPeak kB, utf8: $utf8Peak kB"

  echo "== time, $runs runs each"
  # On a pseudo-terminal the kernel's work of moving every screen from n52fd
  # to the driver costs more than all of n52fd's own. xxd's own processor
  # time in `xxd IMAGE | cat` never holds it (cat writes to the terminal);
  # n52fd's is made comparable by taking the terminal's part away, measured
  # on a stand-in that makes the same traffic without a viewer's work: it
  # takes the terminal, answers the same keys with one write each of the
  # size n52fd's screens came to, and ends on the same ESC. Its time, less
  # that of a bare program start (/bin/true), is taken off n52fd's. The
  # driver notes the processor time of the program it ran (user and system,
  # from wait4), its own never in it; bash's time notes xxd's alone.
  local screenBytes
  screenBytes=$(sed -n 's/^write(1, .* = \([0-9]*\)$/\1/p' utf8.trace | awk '{ sum += $1 } END { printf "%d", sum / NR }')
  echo "utf8 screens: $screenBytes bytes a write"
  rm -f ./*.cpu
  hyperfine --style basic --warmup 10 --runs "$runs" --export-json "$disk.json" \
    -n sjis "$sjisRun <sjis.keys >/dev/null" \
    -n xxd "xxd $disk.d88 >/dev/null" \
    -n utf8 "$driver utf8.keys --cpu=utf8.cpu -- $utf8Run" \
    -n stand-in "$driver utf8.keys --cpu=stand-in.cpu -- $driver --stand-in=$screenBytes" \
    -n true "$driver utf8.keys --cpu=true.cpu -- /bin/true" \
    -n xxd-pty "$driver /dev/null -- bash -c 'TIMEFORMAT=%3U+%3S; { time xxd $disk.d88; } 2>>xxd.cpu | cat'"

  local utf8Cpu standInCpu trueCpu terminalCpu
  utf8Cpu=$(cpuMedian utf8.cpu)
  standInCpu=$(cpuMedian stand-in.cpu)
  trueCpu=$(cpuMedian true.cpu)
  terminalCpu=$(awk -v s="$standInCpu" -v t="$trueCpu" 'BEGIN { o = s - t; print (o > 0 ? o : 0) }')
  printf -v "${disk}Sjis" '%s' "$(median "$disk.json" sjis)"
  printf -v "${disk}Xxd" '%s' "$(median "$disk.json" xxd)"
  printf -v "${disk}Utf8Wall" '%s' "$(median "$disk.json" utf8)"
  printf -v "${disk}Utf8Cpu" '%s' "$utf8Cpu"
  printf -v "${disk}TerminalCpu" '%s' "$terminalCpu"
  printf -v "${disk}Utf8Own" '%s' "$(awk -v u="$utf8Cpu" -v o="$terminalCpu" 'BEGIN { print u - o }')"
  printf -v "${disk}XxdCpu" '%s' "$(cpuMedian xxd.cpu)"
  printf -v "${disk}SjisWrites" '%s' "$sjisWrites"
  printf -v "${disk}Utf8Writes" '%s' "$utf8Writes"
  printf -v "${disk}SjisPeak" '%s' "$sjisPeak"
  printf -v "${disk}Utf8Peak" '%s' "$utf8Peak"
}

walkDisk demo
walkDisk random

failed=0
row() {  # name, random disk, demo disk, limit, pass (1 or 0) on the random disk
  local verdict=pass
  if [ "$5" -ne 1 ]; then verdict=FAIL; failed=1; fi
  printf '%-30s %14s %14s %10s   %s\n' "$1" "$2" "$3" "$4" "$verdict"
}
atMost() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a <= b) }' && echo 1 || echo 0; }
perCycle() { awk -v w="$1" -v c="$((cycles - 1))" 'BEGIN { printf "%.3f", w / c }'; }
exactlyOne() { [ "$1" -eq $((cycles - 1)) ] && echo 1 || echo 0; }

echo
echo "== medians"
for disk in demo random; do
  sjis=${disk}Sjis xxd=${disk}Xxd wall=${disk}Utf8Wall cpu=${disk}Utf8Cpu terminal=${disk}TerminalCpu own=${disk}Utf8Own xxdCpu=${disk}XxdCpu
  echo "$disk: wall: xxd $(milliseconds "${!xxd}"), sjis walk $(milliseconds "${!sjis}"), utf8 walk on the terminal $(milliseconds "${!wall}")"
  echo "$disk: processor: xxd | cat, xxd's own $(milliseconds "${!xxdCpu}"); n52fd in the utf8 walk $(milliseconds "${!cpu}"), of it the terminal's $(milliseconds "${!terminal}"), its own $(milliseconds "${!own}")"
done
echo
printf '%-30s %14s %14s %10s   %s\n' target random demo limit "result (random)"
row "sjis walk / xxd, wall" "$(ratio "$randomSjis" "$randomXxd")x" "$(ratio "$demoSjis" "$demoXxd")x" "0.500x" \
  "$(atMost "$(ratio "$randomSjis" "$randomXxd")" 0.5)"
row "utf8 walk / xxd|cat, processor" "$(ratio "$randomUtf8Own" "$randomXxdCpu")x" "$(ratio "$demoUtf8Own" "$demoXxdCpu")x" "0.500x" \
  "$(atMost "$(ratio "$randomUtf8Own" "$randomXxdCpu")" 0.5)"
row "writes per cycle, sjis" "$(perCycle "$randomSjisWrites")" "$(perCycle "$demoSjisWrites")" "1" \
  "$(($(exactlyOne "$randomSjisWrites") & $(exactlyOne "$demoSjisWrites")))"
row "writes per cycle, utf8" "$(perCycle "$randomUtf8Writes")" "$(perCycle "$demoUtf8Writes")" "1" \
  "$(($(exactlyOne "$randomUtf8Writes") & $(exactlyOne "$demoUtf8Writes")))"
row "peak resident size, sjis" "$randomSjisPeak kB" "$demoSjisPeak kB" "8192 kB" "$([ "$randomSjisPeak" -lt 8192 ] && [ "$demoSjisPeak" -lt 8192 ] && echo 1 || echo 0)"
row "peak resident size, utf8" "$randomUtf8Peak kB" "$demoUtf8Peak kB" "8192 kB" "$([ "$randomUtf8Peak" -lt 8192 ] && [ "$demoUtf8Peak" -lt 8192 ] && echo 1 || echo 0)"
exit $failed
