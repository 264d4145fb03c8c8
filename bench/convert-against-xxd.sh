# Sourced by the flux benchmarks: one conversion timed against xxd over the
# same bytes, and its peak resident size.
#
#   convertAgainstXxd NAME INPUT XXD-COMMAND LIMIT
#
# needs tool (n52fd-image), work (a scratch folder) and runs set; appends a
# line of the figures and verdicts to results, and sets failed=1 when the
# conversion takes more than LIMIT of xxd's wall time or 64 MB or more.
convertAgainstXxd() {
  local name=$1 input=$2 xxdCommand=$3 limit=$4
  echo "== $name: convert against xxd"
  hyperfine --warmup 2 --runs "$runs" --export-json "$work/$name.json" \
    --command-name convert "$tool convert --force $input $work/out.d88" \
    --command-name xxd "$xxdCommand >/dev/null"
  local ratio share convertMs xxdMs peak timeVerdict memoryVerdict
  ratio=$(python3 -c '
import json, sys
r = {x["command"]: x["median"] for x in json.load(open(sys.argv[1]))["results"]}
print("%.2f %.0f %.0f" % (r["convert"] / r["xxd"], r["convert"] * 1000, r["xxd"] * 1000))' "$work/$name.json")
  read -r share convertMs xxdMs <<<"$ratio"
  peak=$(/usr/bin/time -v "$tool" convert --force "$input" "$work/out.d88" 2>&1 >/dev/null |
    sed -n 's/^[[:space:]]*Maximum resident set size (kbytes): //p')
  timeVerdict=$(python3 -c 'import sys; print("pass" if float(sys.argv[1]) <= float(sys.argv[2]) else "FAIL")' "$share" "$limit")
  memoryVerdict=$([ "$peak" -lt 65536 ] && echo pass || echo FAIL)
  [ "$timeVerdict" = pass ] && [ "$memoryVerdict" = pass ] || failed=1
  results+=("$(printf '%-9s %6s ms %6s ms %6s (<= %s) %-4s %8s kB  %s' "$name" "$convertMs" "$xxdMs" "$share" "$limit" "$timeVerdict" "$peak" "$memoryVerdict")")
}
