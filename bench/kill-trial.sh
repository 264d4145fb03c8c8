#!/usr/bin/env bash
# Kills the real n52fd with SIGKILL at random moments while it writes, and
# checks after every kill that the image is whole: the old image or the new
# one of every write, never a mix.
#
# Each round copies a freshly made D88 (n52fd-image create), starts n52fd in
# sjis mode on it with a key script that writes the first byte of 52
# sectors one after another (RETURN x4 takes 1/0/1, then M C1 RETURN ESC Y
# and a down arrow, 52 times), and kills it after a random time within the
# length of a whole unkilled run. After the kill:
#   - the image has its size and opens (n52fd-image info),
#   - the bytes that changed are exactly the first bytes of the first k
#     sectors the unkilled run changed, for some k, each holding its new
#     value: every write whole, none after a missing one,
#   - IMAGE.orig, when there, is the image as made.
# The counts at the end say how many kills came before the first write,
# inside a write (a temporary file of the killed run was left), and how
# many rounds were torn, which must be none; the exit status is 1 then.
#
# Then the tool's writers to a new name: n52fd-image create and convert
# (D88 to IMD), one and the other, each killed at a random moment within
# the length of its unkilled run. After each kill the name holds nothing
# or the whole image (n52fd-image diff finds it the disk as made); what
# the killed runs left beside it piles up, and one unkilled run of each at
# the end must clear every one of them.
#
#   bash bench/kill-trial.sh            (KILLS=N, TOOL_KILLS=N for other numbers)
set -euo pipefail
cd "$(dirname "$0")/.."
kills=${KILLS:-1000}
tool_kills=${TOOL_KILLS:-400}

cmake --preset release >/dev/null
cmake --build --preset release -j 6 >/dev/null

build=$PWD/build/release
n52fd=$build/n52fd
tool=$build/imagetool/n52fd-image
work=$(mktemp -d "${TMPDIR:-/tmp}/n52fd-kills.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

"$tool" create made.d88 >/dev/null
{
    printf '\r\r\r\r'
    for ((i = 0; i < 52; i++)); do printf 'MC1\r\033Y\n'; done
    printf '\033'
} >writes.keys

fresh() {
    rm -f disk.d88 disk.d88.orig disk.d88.n52fd-unfinished-*
    cp made.d88 disk.d88
}

# The unkilled run: what every write changes, in order, and how long it takes.
fresh
start=$(date +%s%N)
"$n52fd" --console=sjis --fd0=disk.d88 <writes.keys >/dev/null
whole_ns=$(($(date +%s%N) - start))
cmp -l made.d88 disk.d88 | awk '{print $1, $3}' >reference.changes || true
writes=$(wc -l <reference.changes)
if [ "$writes" -ne 52 ]; then
    echo "the unkilled run changed $writes bytes, not 52" >&2
    exit 1
fi
size=$(stat -c %s made.d88)

before_first=0 inside=0 torn=0 all_done=0
declare -A reached=()
for ((round = 1; round <= kills; round++)); do
    fresh
    "$n52fd" --console=sjis --fd0=disk.d88 <writes.keys >/dev/null 2>&1 &
    pid=$!
    # A moment anywhere in a whole run, to the microsecond.
    delay_us=$(((RANDOM * 32768 + RANDOM) % (whole_ns / 1000 + 1)))
    sleep "$(printf '0.%06d' "$delay_us")"
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true

    if compgen -G 'disk.d88.n52fd-unfinished-*' >/dev/null; then inside=$((inside + 1)); fi
    problem=""
    [ "$(stat -c %s disk.d88)" -eq "$size" ] || problem="size $(stat -c %s disk.d88)"
    [ -n "$problem" ] || "$tool" info disk.d88 >/dev/null 2>&1 || problem="does not open"
    if [ -z "$problem" ]; then
        cmp -l made.d88 disk.d88 | awk '{print $1, $3}' >changes || true
        done_writes=$(wc -l <changes)
        head -n "$done_writes" reference.changes | cmp -s - changes || problem="not the first $done_writes writes"
        reached[$done_writes]=1
        [ "$done_writes" -gt 0 ] || before_first=$((before_first + 1))
        [ "$done_writes" -lt 52 ] || all_done=$((all_done + 1))
    fi
    if [ -z "$problem" ] && [ -e disk.d88.orig ]; then
        cmp -s made.d88 disk.d88.orig || problem="the backup is not the image as made"
    fi
    if [ -n "$problem" ]; then
        torn=$((torn + 1))
        echo "round $round: $problem" >&2
        cp disk.d88 "torn-$round.d88"
    fi
done

echo "kills: $kills; a whole run: $((whole_ns / 1000000)) ms for 52 writes"
echo "killed before the first write: $before_first; after all 52: $all_done; inside a write: $inside"
echo "write counts reached: ${#reached[@]} of 53 (0-52)"
echo "torn images: $torn"

# The tool, writing a name that is not there yet; exec, so that the kill
# reaches the tool and not a shell around it.
run_tool() {
    case $1 in
        create) exec "$tool" create new.d88 ;;
        convert) exec "$tool" convert made.d88 new.imd ;;
    esac
}
output_of() { case $1 in create) echo new.d88 ;; convert) echo new.imd ;; esac; }
declare -A tool_ns=()
for verb in create convert; do
    rm -f "$(output_of $verb)"
    start=$(date +%s%N)
    (run_tool $verb >/dev/null)
    tool_ns[$verb]=$(($(date +%s%N) - start))
    rm -f "$(output_of $verb)"
done
# What sleep itself takes to start, taken off each delay, so that the kills
# spread over the whole of these short runs.
start=$(date +%s%N)
for ((i = 0; i < 20; i++)); do sleep 0; done
sleep_ns=$((($(date +%s%N) - start) / 20))
declare -A absent=() whole=() inside_tool=()
tool_torn=0
for ((round = 1; round <= tool_kills; round++)); do
    verb=$([ $((round % 2)) -eq 0 ] && echo create || echo convert)
    out=$(output_of $verb)
    rm -f "$out"
    run_tool $verb >/dev/null 2>&1 &
    pid=$!
    delay_us=$(((RANDOM * 32768 + RANDOM) % (tool_ns[$verb] / 1000 + 1) - sleep_ns / 1000))
    [ "$delay_us" -le 0 ] || sleep "$(printf '0.%06d' "$delay_us")"
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    if compgen -G "$out.n52fd-unfinished-*" >/dev/null; then inside_tool[$verb]=$((${inside_tool[$verb]:-0} + 1)); fi
    if [ ! -e "$out" ]; then
        absent[$verb]=$((${absent[$verb]:-0} + 1))
    elif "$tool" diff made.d88 "$out" >diff.out 2>&1; then
        whole[$verb]=$((${whole[$verb]:-0} + 1))
    else
        tool_torn=$((tool_torn + 1))
        echo "$verb round $round: $out is there but not the disk: $(head -n 3 diff.out)" >&2
    fi
done
left=$(compgen -G 'new.*.n52fd-unfinished-*' | wc -l || true)
for verb in create convert; do
    rm -f "$(output_of $verb)"
    (run_tool $verb >/dev/null)
done
still=$(compgen -G 'new.*.n52fd-unfinished-*' | wc -l || true)
for verb in create convert; do
    echo "$verb: $((tool_kills / 2)) kills, a whole run $((tool_ns[$verb] / 1000000)) ms;" \
        "the name absent after ${absent[$verb]:-0}, the whole image after ${whole[$verb]:-0};" \
        "a temporary left by ${inside_tool[$verb]:-0}"
done
echo "temporaries there after the last kill: $left; after one unkilled run of each: $still"
echo "torn outputs: $tool_torn"
[ "$torn" -eq 0 ] && [ "$tool_torn" -eq 0 ] && [ "$still" -eq 0 ]
