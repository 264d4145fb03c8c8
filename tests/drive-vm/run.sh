#!/usr/bin/env bash
# The drive test: n52fd-image and n52fd on the real Linux floppy driver.
# Boots the distribution's kernel under QEMU with its emulated floppy
# controller, the floppy driver rebuilt with raw commands by
# scripts/n52fd-floppy-rawcmd.sh, and checks what reaches the served image.
#
#   tests/drive-vm/run.sh [BUILD]     BUILD: a release build (build/release)
#
# What QEMU's controller can show: every command and its answer through the
# driver, the data moved byte for byte, the write-protect tab, an empty
# drive, a disk taken out and put back, and for a write the bytes each
# sector leaves on the served disk and where a kill stopped it. What it
# cannot: it ignores the FM/MFM bit and answers every ID with a 512-byte
# slot (the size code N sets only how many bytes move), so the served disk
# is a PC disk of 15 sectors a track; and it has no CRC errors, deleted
# marks or 26-sector tracks. Its FORMAT moves none of the IDs and writes
# nothing: it only makes the drive's slots a track the count it is given
# (26 here), so a format's IDs, order and filler are not seen; WRITE DELETED
# DATA it refuses outright (an abnormal end with no status bit, which write
# names as undefined error (80)), so the disks written here have no deleted
# mark; and a slot keeps past the 128 << N bytes written whatever its buffer
# held. Those are the model controller's (tests/host/drive/,
# tests/imagetool/write_verb_test.cpp).
#
# Needs root for its packages (qemu-system-x86, busybox-static, the kernel
# image, headers and source). Where they cannot be had it fails with CI set
# and is skipped, saying why, elsewhere. Each boot has a hard time limit.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$source_dir/build/release}" && pwd)
work=$build/drive-vm
mkdir -p "$work"
sectors=15
boot_limit=${N52VM_BOOT_LIMIT:-240}

cannot() {
    if [ -n "${CI:-}" ]; then
        echo "drive test: $* (CI is set: a drive test that cannot run is a fault)" >&2
        exit 1
    fi
    echo "drive test: skipped: $* (with CI set this fails)"
    exit 0
}

# --- set-up: packages, the kernel, both floppy drivers, the guest's files
packages=(qemu-system-x86 busybox-static cpio kmod xz-utils)
missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
    [ "$(id -u)" -eq 0 ] || cannot "needs ${missing[*]} and root to install them"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq && apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null ||
        cannot "apt-get could not install ${missing[*]}"
fi
apt-cache policy linux-image-amd64 2>/dev/null | grep -q 'Candidate: [0-9]' || apt-get update -qq
# The kernel the distribution's linux-image-amd64 stands for.
kernel=$(apt-cache depends linux-image-amd64 2>/dev/null | sed -n 's/.*Depends: linux-image-\([0-9].*\)/\1/p' | head -1)
[ -n "$kernel" ] || cannot "the package lists name no linux-image-amd64"
echo "== drive test: kernel $kernel"

if [ ! -f "$work/kernel-$kernel/vmlinuz" ]; then
    rm -rf "$work/kernel-$kernel" && mkdir -p "$work/kernel-$kernel/deb"
    (cd "$work/kernel-$kernel/deb" && apt-get download -qq "linux-image-$kernel") ||
        cannot "apt-get could not download linux-image-$kernel"
    dpkg-deb -x "$work/kernel-$kernel"/deb/*.deb "$work/kernel-$kernel/root"
    cp "$work/kernel-$kernel/root/boot/vmlinuz-$kernel" "$work/kernel-$kernel/vmlinuz"
    find "$work/kernel-$kernel/root" -name 'floppy.ko*' -exec cp {} "$work/kernel-$kernel/" \;
    rm -rf "$work/kernel-$kernel/root" "$work/kernel-$kernel/deb"
fi
stock=$(ls "$work/kernel-$kernel"/floppy.ko* 2>/dev/null | head -1)
[ -n "$stock" ] || cannot "linux-image-$kernel has no floppy module"
case "$stock" in
*.xz) xz -dc "$stock" > "$work/kernel-$kernel/stock.ko" ;;
*) cp "$stock" "$work/kernel-$kernel/stock.ko" ;;
esac
# The module with raw commands, made as a user makes it.
if [ ! -f "$work/kernel-$kernel/rawcmd/floppy.ko" ] ||
    [ "$source_dir/scripts/n52fd-floppy-rawcmd.sh" -nt "$work/kernel-$kernel/rawcmd/floppy.ko" ]; then
    sh "$source_dir/scripts/n52fd-floppy-rawcmd.sh" --build "$kernel" "$work/kernel-$kernel/rawcmd" ||
        cannot "scripts/n52fd-floppy-rawcmd.sh could not build the floppy driver for $kernel"
fi

root=$work/initramfs
rm -rf "$root" && mkdir -p "$root"/{bin,lib,dev,proc,sys,tmp,out}
cp /bin/busybox "$root/bin/"
for applet in $("$root/bin/busybox" --list); do
    [ "$applet" = busybox ] || ln -sf busybox "$root/bin/$applet"
done
cp "$build/n52fd" "$build/imagetool/n52fd-image" "$root/bin/"
# The two disks the write boot writes, every sector of each its own bytes.
"$build/tests/served_disk" n5200 "$root/disk-a.d88" 3
"$build/tests/served_disk" n5200 "$root/disk-b.d88" 5
for program in "$root/bin/n52fd" "$root/bin/n52fd-image"; do
    readelf -lW "$program" | grep -q INTERP && cannot "$program needs the dynamic linker; the guest has none"
done
cc -static -O2 -Wall -Wextra -Werror -o "$root/bin/stall-driver" "$here/stall-driver.c" ||
    cannot "the guest's stall-driver did not build (a C compiler and static libc are needed)"
cp "$work/kernel-$kernel/rawcmd/floppy.ko" "$root/lib/floppy-rawcmd.ko"
cp "$work/kernel-$kernel/stock.ko" "$root/lib/floppy-stock.ko"
install -m 755 "$here/guest-init" "$root/init"
(cd "$root" && find . | cpio -o -H newc --quiet | gzip -1) > "$work/initramfs.gz"

# --- the boots
accel=tcg
if [ -r /dev/kvm ] && [ -w /dev/kvm ]; then
    # Where nested virtualisation is off KVM can hang: a boot that does
    # nothing, bounded, tells.
    if timeout 15 qemu-system-x86_64 -accel kvm -m 256 -display none -no-reboot -monitor none \
        -kernel "$work/kernel-$kernel/vmlinuz" -initrd "$work/initramfs.gz" \
        -append "console=ttyS0 panic=-1 n52boot=none" -serial "file:$work/probe.console" \
        -serial "file:$work/probe.out" >/dev/null 2>&1 && grep -q "n52vm: end" "$work/probe.out"; then
        accel=kvm
    fi
fi
echo "== drive test: QEMU with $accel"

# boot NAME: one boot of the guest with the served disk NAME/disk.img,
# acting on the guest's requests through QEMU's monitor on standard input.
boot() {
    local name=$1 run=$work/$1
    mkdir -p "$run/out" && rm -rf "$run/out"/* "$run/console" "$run/serial"
    rm -f "$run/monitor" && mkfifo "$run/monitor"
    local started=$SECONDS
    timeout "$boot_limit" qemu-system-x86_64 -accel "$accel" -m 512 -display none -no-reboot \
        -kernel "$work/kernel-$kernel/vmlinuz" -initrd "$work/initramfs.gz" \
        -append "console=ttyS0 panic=-1 loglevel=${N52VM_LOGLEVEL:-4} n52boot=$name" \
        -drive if=floppy,index=0 -global isa-fdc.fallback=120 -monitor stdio \
        -serial "file:$run/console" -serial "file:$run/serial" < "$run/monitor" > "$run/qemu.log" 2>&1 &
    local qemu=$!
    exec 7> "$run/monitor"
    # Each request of the guest once, in the order it comes.
    local done=0
    while kill -0 "$qemu" 2>/dev/null; do
        mapfile -t asked < <(grep -a -o 'n52vm: \(insert\|pull\|protect\)' "$run/console" 2>/dev/null)
        while [ "$done" -lt "${#asked[@]}" ]; do
            case "${asked[$done]}" in
            *insert) echo "change floppy0 $run/disk.img raw read-write" >&7 ;;
            *pull) echo "eject -f floppy0" >&7 ;;
            *protect) echo "change floppy0 $run/disk.img raw read-only" >&7 ;;
            esac
            done=$((done + 1))
        done
        sleep 0.1
    done
    wait "$qemu"
    local status=$?
    exec 7>&-
    echo "   boot $name: $((SECONDS - started)) s"
    [ "$status" -eq 124 ] && echo "   boot $name: stopped at the time limit of $boot_limit s"
    sed -n '/n52vm: end/q;p' "$run/serial" | tr -d '\r' | base64 -d | tar -C "$run/out" -xf - 2>/dev/null ||
        echo "   boot $name: nothing came back from the guest"
}

mkdir -p "$work/raw" "$work/write" "$work/stock"
"$build/tests/served_disk" make "$work/raw/disk.img" "$sectors"
cp "$work/raw/disk.img" "$work/raw/disk.orig"
# A blank disk of 80 cylinders of 26 slots: no PC format has that size, so
# QEMU takes it for its drive's first, 15 slots a track at 500 kbit/s, until
# a FORMAT of 26 sectors makes it 26.
rm -f "$work/write/disk.img" && truncate -s $((80 * 2 * 26 * 512)) "$work/write/disk.img"
"$build/tests/served_disk" make "$work/stock/disk.img" "$sectors"
boot raw
boot write
boot stock

# --- the checks
passed=0
failed=0
check() {
    local what=$1
    shift
    if "$@"; then
        passed=$((passed + 1))
        echo "ok     $what"
    else
        failed=$((failed + 1))
        echo "FAILED $what"
    fi
}
out() { cat "$work/$1/out/$2.out" 2>/dev/null; }
err() { cat "$work/$1/out/$2.err" 2>/dev/null; }
status() { cat "$work/$1/out/$2.status" 2>/dev/null || echo none; }
has() { grep -qF -- "$2" <<<"$1"; }
opens() { "$build/imagetool/n52fd-image" info "$1" >/dev/null 2>&1; }
lacks() { ! grep -qF -- "$2" <<<"$1"; }

raw=$work/raw
reset_note="the floppy driver had given up on the controller after a time out; it was reset"
# An empty drive: not ready, told by the disk-change line before any data command.
check "an empty drive stops the read: not ready" \
    has "$(err raw empty_read)" "/dev/fd0: the drive is not ready (no disk in it?)"
check "an empty drive is no time out, and needs no reset" \
    lacks "$(out raw empty_read)$(err raw empty_read)" "time out"
check "the viewer on an empty drive: status 6000" has "$(err raw empty_view)" "disk error 6000 on drive 0"
check "the viewer on an empty drive, head 1: status 6000" \
    has "$(err raw empty_view_head1)" "disk error 6000 on drive 0 at C/H/R 1/1/1"
# The driver stuck after another program's time out.
check "a time out leaves the driver turning every raw command away" test "$(status raw stall)" = 0
check "n52fd-image read on the stuck driver: reset, said, and not ready" \
    has "$(out raw stuck_read)$(err raw stuck_read)" "note: /dev/fd0: $reset_note"
check "n52fd-image read on the stuck driver: still the empty drive's words" \
    has "$(err raw stuck_read)" "/dev/fd0: the drive is not ready (no disk in it?)"
check "the viewer on the stuck driver: 6000, and the reset said" \
    has "$(err raw stuck_view)" "disk error 6000 on drive 0"
check "the viewer on the stuck driver: the reset said" has "$(err raw stuck_view)" "n52fd: /dev/fd0: $reset_note"
check "the viewer on the stuck driver: no refused command" lacks "$(err raw stuck_view)" "Input/output error"
# Stuck again, and the disk put in: read whole with no outside help.
check "the driver stuck once more before the disk goes in" test "$(status raw stall_before_insert)" = 0
check "the read with the disk put in ends well" test "$(status raw read)" = 0
check "the read with the disk put in reset the stuck driver itself" has "$(out raw read)" "note: /dev/fd0: $reset_note"
check "the whole-disk read: every sector as served" \
    "$build/tests/served_disk" check "$raw/out/read.imd" "$raw/disk.orig" "$sectors"
# The disk pulled mid-read and --resume.
check "a pulled disk stops the read with status 2" test "$(status raw pulled)" = 2
check "a pulled disk: the message names the image and --resume" \
    has "$(err raw pulled)" "holds what was read so far; n52fd-image read --resume /dev/fd0 /out/pulled.imd goes on"
check "the image the pulled read left is whole: it opens" opens "$raw/out/pulled-partial.imd"
check "--resume after the disk is back ends well" test "$(status raw resumed)" = 0
check "the resumed image: every sector as served" \
    "$build/tests/served_disk" check "$raw/out/pulled.imd" "$raw/disk.orig" "$sectors"
# Writes: only the one made reaches the served disk, and only its sector.
check "--write-protect: the write is refused (7000)" has "$(err raw write_option)" "disk error 7000"
check "the write-back ends well" test "$(status raw write)" = 0
check "the tab: the write is refused (7000)" has "$(err raw write_tab)" "disk error 7000"
# The 41 typed is in the N52 view, whose 41 is EBCDIC C1 on the disk; cmp
# counts from 1 and shows the bytes in octal.
written_slot=$(((1 * 2 + 0) * sectors + 0))
expected_changes="$((written_slot * 512 + 1)) 1 301"
changes=$(cmp -l "$raw/disk.orig" "$raw/disk.img" | awk '{print $1, $2, $3}')
check "the served disk changed in one byte: C/H/R 1/0/1 byte 0, from 01 to C1" test "$changes" = "$expected_changes"

write=$work/write
check "write: a disk of other data (the blank served disk reads as zeros) is refused without --force" \
    test "$(err write write_refused)" = "n52fd-image: /dev/fd0: the disk holds other data than /disk-a.d88 (cylinder 0 head 0 sector 1); give --force to write over it; nothing written"
check "write --force: every track formatted, written and read back as written" \
    has "$(out write write)" "/disk-a.d88 -> /dev/fd0: all 4004 sectors as written"
check "write --force: ends well" test "$(status write write)" = 0
check "the written disk: read whole" test "$(status write check_read)" = 0
check "the written disk: diff finds the image in it" test "$(status write check_diff)" = 0
check "--write-protect on a disk holding the image: checked, nothing written" \
    test "$(err write write_checked)" = "n52fd-image: /dev/fd0: --write-protect: /disk-a.d88 and the disk are checked; nothing written"
check "a kill in the middle of a write: status 2" test "$(status write interrupted)" = 2
last=$(sed -n 's/.*holds whole tracks up to cylinder \([0-9]*\) head \([01]\),.*/\1 \2/p' <<<"$(err write interrupted)")
check "a kill in the middle of a write: the message names the last whole track" test -n "$last"
whole=0
[ -n "$last" ] && whole=$((${last% *} * 2 + ${last#* } + 1))
check "a kill in the middle of a write: the tracks up to it hold the second disk" \
    "$build/tests/served_disk" holds "$write/disk.img" "$root/disk-b.d88" 0 "$whole"
check "a kill in the middle of a write: every track after it still the first, none half written" \
    "$build/tests/served_disk" holds "$write/disk.img" "$root/disk-a.d88" "$whole" 154
check "the tab: the write is refused before anything" \
    test "$(err write write_tab)" = "n52fd-image: /dev/fd0: the disk is write-protected; nothing written"
written_in=$(awk 'NR == 1 {start = $1} NR == 2 {printf "%.1f", $1 - start}' "$write/out/write.time" 2>/dev/null)
echo "   a whole-disk write (154 formats, 4004 writes, 4004 reads back): ${written_in:-?} s in the guest"

stock=$work/stock
check "no floppy driver loaded: said, and how to load one" \
    has "$(err stock no_driver)" "/dev/fd0: no floppy driver is loaded; sudo modprobe floppy loads the kernel's own"
stock_line="/dev/fd0: the floppy driver takes no raw commands (a kernel built without CONFIG_BLK_DEV_FD_RAWCMD, as most are); sudo n52fd-floppy-rawcmd builds this kernel's own floppy driver with them and loads it"
check "the stock driver: n52fd-image read says it in one line" test "$(err stock stock_read)" = "n52fd-image: $stock_line"
check "the stock driver: the viewer says the same" test "$(err stock stock_view)" = "n52fd: $stock_line"

if [ "$failed" -gt 0 ]; then
    echo "drive test: the guests' files are in $work/raw/out, $work/write/out and $work/stock/out"
fi
echo "drive: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
