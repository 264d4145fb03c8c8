#!/usr/bin/env bash
# The whole program against xxd on the same 1 MB image. The walk steps
# through every sector of the demo disk: RETURN x4 takes the address
# 0/01/0/01, 2,002 downs go round head 0, "1" switches to head 1, 2,002
# downs go round head 1, ESC ends the run: 4,006 read-display cycles, each a
# full screen, where xxd formats the file once. Both run in the same
# hyperfine session, n52fd once as the PC-98 byte stream (sjis mode) and
# once on a pseudo-terminal of 80x25 (utf8 mode).
#
# Targets: the sjis walk in at most 0.6 of xxd's time, the utf8 walk in at
# most 1.0 of it (processor time, the terminal's own share taken off: see
# below); exactly one write(2) to the screen per cycle in both modes; a peak
# resident size under 8 MB. The table at the end says pass or fail for each;
# the exit status is 1 when any target is missed. bench/README.md has the
# figures of a run and how they are read.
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
cp "$build/demo/n52demo.d88" "$work/walk.d88"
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

sjisRun="$n52fd --console=sjis --fd0=walk.d88"
utf8Run="$n52fd --console=utf8 --fd0=walk.d88"

echo "== the walk, once, to see that it runs"
$sjisRun <sjis.keys >sjis.screen
$driver utf8.keys -- $utf8Run >/dev/null
echo "sjis screen bytes: $(wc -c <sjis.screen)"

echo "== write(2) calls to the screen"
# Only writes to standard output count: the terminal the screen is drawn on.
screenWrites() { grep -c '^write(1,' "$1" || true; }
strace -o sjis.trace -e trace=write $sjisRun <sjis.keys >/dev/null
strace -o start-sjis.trace -e trace=write $sjisRun <start-sjis.keys >/dev/null
$driver utf8.keys -- strace -o utf8.trace -e trace=write $utf8Run
$driver start-utf8.keys -- strace -o start-utf8.trace -e trace=write $utf8Run
sjisWrites=$(( $(screenWrites sjis.trace) - $(screenWrites start-sjis.trace) ))
utf8Writes=$(( $(screenWrites utf8.trace) - $(screenWrites start-utf8.trace) ))
echo "sjis: $sjisWrites writes for $((cycles - 1)) cycles after the first"
echo "utf8: $utf8Writes writes for $((cycles - 1)) cycles after the first"

echo "== peak resident size"
peakKilobytes() { sed -n 's/^[[:space:]]*Maximum resident set size (kbytes): //p' "$1"; }
/usr/bin/time -v -o sjis.time $sjisRun <sjis.keys >/dev/null
$driver utf8.keys -- /usr/bin/time -v -o utf8.time $utf8Run
sjisPeak=$(peakKilobytes sjis.time)
utf8Peak=$(peakKilobytes utf8.time)
echo "sjis: $sjisPeak kB, utf8: $utf8Peak kB"

echo "== time, $runs runs each"
# On a pseudo-terminal the kernel's work of moving every screen from n52fd to
# the driver costs more than all of n52fd's own: the wall time of the utf8
# walk is shown, but the target is taken on processor time, n52fd's alone
# (the driver is a process of its own and is never counted). The terminal's
# part of n52fd's time is measured on a stand-in that makes the same
# traffic without a viewer's work: it takes the terminal, answers the same
# keys with one write each of the size n52fd's screens came to, and ends on
# the same ESC. Its time, less that of a bare program start (/bin/true), is
# taken off n52fd's. xxd's processor time is measured the same way.
screenBytes=$(sed -n 's/^write(1, .* = \([0-9]*\)$/\1/p' utf8.trace | awk '{ sum += $1 } END { printf "%d", sum / NR }')
echo "utf8 screens: $screenBytes bytes a write"
rm -f ./*.cpu
hyperfine --style basic --warmup 10 --runs "$runs" --export-json times.json \
  -n sjis "$sjisRun <sjis.keys >/dev/null" \
  -n xxd "xxd walk.d88 >/dev/null" \
  -n utf8 "$driver utf8.keys --cpu=utf8.cpu -- $utf8Run" \
  -n stand-in "$driver utf8.keys --cpu=stand-in.cpu -- $driver --stand-in=$screenBytes" \
  -n true "$driver utf8.keys --cpu=true.cpu -- /bin/true" \
  -n xxd-cpu "$driver /dev/null --cpu=xxd.cpu -- sh -c 'exec xxd walk.d88 >/dev/null'"

# hyperfine's JSON: one "command" line, then a "median" line, per command.
median() {
  awk -v want="$1" '
    /"command":/ { name = $0; sub(/.*"command": *"/, "", name); sub(/".*/, "", name) }
    /"median":/ && name == want { value = $0; sub(/.*"median": */, "", value); sub(/,.*/, "", value); print value; exit }
  ' times.json
}
# The median of the seconds the driver noted, one a line.
cpuMedian() { sort -g "$1.cpu" | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
sjisTime=$(median sjis)
xxdTime=$(median xxd)
utf8Time=$(median utf8)
utf8Cpu=$(cpuMedian utf8)
standInCpu=$(cpuMedian stand-in)
trueCpu=$(cpuMedian true)
xxdCpu=$(cpuMedian xxd)

failed=0
row() {  # name, measured, limit, pass (1 or 0)
  local verdict=pass
  if [ "$4" -ne 1 ]; then verdict=FAIL; failed=1; fi
  printf '%-34s %14s %10s   %s\n' "$1" "$2" "$3" "$verdict"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
atMost() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a <= b) }' && echo 1 || echo 0; }
milliseconds() { awk -v a="$1" 'BEGIN { printf "%.2f ms", a * 1000 }'; }
perCycle() { awk -v w="$1" -v c="$((cycles - 1))" 'BEGIN { printf "%.3f", w / c }'; }

terminalCpu=$(awk -v s="$standInCpu" -v t="$trueCpu" 'BEGIN { o = s - t; print (o > 0 ? o : 0) }')
utf8Own=$(awk -v u="$utf8Cpu" -v o="$terminalCpu" 'BEGIN { print u - o }')
sjisRatio=$(ratio "$sjisTime" "$xxdTime")
utf8Ratio=$(ratio "$utf8Own" "$xxdCpu")

echo
echo "== medians"
echo "wall:      xxd $(milliseconds "$xxdTime"), sjis walk $(milliseconds "$sjisTime"), utf8 walk on the terminal $(milliseconds "$utf8Time") ($(ratio "$utf8Time" "$xxdTime")x xxd)"
echo "processor: xxd $(milliseconds "$xxdCpu"), n52fd in the utf8 walk $(milliseconds "$utf8Cpu"), of it the terminal's $(milliseconds "$terminalCpu") (stand-in $(milliseconds "$standInCpu") less a bare start $(milliseconds "$trueCpu"))"
echo
printf '%-34s %14s %10s   %s\n' target measured limit result
row "sjis walk / xxd, wall" "${sjisRatio}x" "0.600x" "$(atMost "$sjisRatio" 0.6)"
row "utf8 walk / xxd, processor" "${utf8Ratio}x" "1.000x" "$(atMost "$utf8Ratio" 1.0)"
row "writes per cycle, sjis" "$(perCycle "$sjisWrites")" "1" "$([ "$sjisWrites" -eq $((cycles - 1)) ] && echo 1 || echo 0)"
row "writes per cycle, utf8" "$(perCycle "$utf8Writes")" "1" "$([ "$utf8Writes" -eq $((cycles - 1)) ] && echo 1 || echo 0)"
row "peak resident size, sjis" "$sjisPeak kB" "8192 kB" "$([ "$sjisPeak" -lt 8192 ] && echo 1 || echo 0)"
row "peak resident size, utf8" "$utf8Peak kB" "8192 kB" "$([ "$utf8Peak" -lt 8192 ] && echo 1 || echo 0)"
exit $failed
