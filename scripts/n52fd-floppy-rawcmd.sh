#!/bin/sh
# n52fd-floppy-rawcmd: the running kernel's own floppy driver, built with the
# raw commands (FDRAWCMD) that n52fd and n52fd-image send to the controller.
#
# Debian's kernels, like most, are built without CONFIG_BLK_DEV_FD_RAWCMD,
# and their floppy driver then refuses every raw command. This builds the
# same kernel's drivers/block/floppy.c with them, from the distribution's
# kernel source and headers packages (installed with apt-get if missing),
# and puts it where modprobe prefers it over the kernel's own:
#
#   /lib/modules/VERSION/updates/n52fd/floppy.ko
#
# then loads it in place of the one loaded. Nothing else is changed; the
# module options in /etc/modprobe.d still apply. A new kernel version needs
# another run; --remove puts the kernel's own driver back.
#
#   sudo n52fd-floppy-rawcmd              build, install and load for the running kernel
#   sudo n52fd-floppy-rawcmd --remove     remove it and load the kernel's own again
#   n52fd-floppy-rawcmd --build VERSION DIR
#                                         only build floppy.ko for kernel VERSION into
#                                         DIR (as root, for the packages)
set -eu

say() { echo "n52fd-floppy-rawcmd: $*"; }
fail() { say "$*" >&2; exit 1; }

installed=updates/n52fd/floppy.ko

# apt-get install of whatever of the named packages is missing.
need_packages() {
    missing=
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
            missing="$missing $package"
    done
    [ -z "$missing" ] && return 0
    command -v apt-get >/dev/null || fail "needs$missing, and this is no system with apt-get"
    [ "$(id -u)" -eq 0 ] || fail "needs$missing installed: run it as root (sudo)"
    # A fresh system knows no package lists yet.
    for package in $missing; do
        apt-cache policy "$package" 2>/dev/null | grep -q 'Candidate: [0-9]' && continue
        apt-get update -qq
        break
    done
    say "installing$missing"
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing >/dev/null ||
        fail "apt-get could not install$missing"
}

# build VERSION DIR: floppy.ko for that kernel in DIR.
build() {
    version=$1 out=$2
    series=$(echo "$version" | sed -n 's/^\([0-9]*\.[0-9]*\).*/\1/p')
    [ -n "$series" ] || fail "'$version' is not a kernel version"
    headers=/usr/src/linux-headers-$version
    source=/usr/src/linux-source-$series.tar.xz
    need_packages "linux-headers-$version" "linux-source-$series" build-essential xz-utils kmod
    [ -d "$headers" ] || fail "$headers is missing after installing linux-headers-$version"
    [ -f "$source" ] || fail "$source is missing after installing linux-source-$series"

    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    tar -xJf "$source" -C "$work" --strip-components=3 "linux-source-$series/drivers/block/floppy.c" ||
        fail "$source holds no drivers/block/floppy.c"
    # The one change: the raw commands compiled in.
    printf 'obj-m := floppy.o\nccflags-y := -DCONFIG_BLK_DEV_FD_RAWCMD=1\n' > "$work/Makefile"
    make -s -C "$headers" M="$work" modules >"$work/make.log" 2>&1 || {
        cat "$work/make.log" >&2
        fail "the floppy driver did not build against $headers"
    }
    strip --strip-debug "$work/floppy.ko"
    magic=$(modinfo -F vermagic "$work/floppy.ko" | cut -d' ' -f1)
    [ "$magic" = "$version" ] || fail "the module was built for '$magic', not $version"
    mkdir -p "$out"
    cp "$work/floppy.ko" "$out/floppy.ko"
    say "built $out/floppy.ko for $version, with raw commands"
}

# The floppy driver loaded anew from what modprobe finds first.
reload() {
    if [ -d /sys/module/floppy ]; then
        modprobe -r floppy 2>/dev/null ||
            fail "the floppy driver is in use (a mounted disk, or a program holding /dev/fd0): free it and run this again"
    fi
    modprobe floppy || fail "modprobe floppy failed; where Secure Boot is on, the kernel takes only signed modules (dmesg says)"
}

case "${1-}" in
--build)
    [ $# -eq 3 ] || fail "usage: n52fd-floppy-rawcmd --build VERSION DIR"
    build "$2" "$3"
    ;;
--remove)
    [ "$(id -u)" -eq 0 ] || fail "run it as root (sudo)"
    version=$(uname -r)
    rm -f "/lib/modules/$version/$installed"
    rmdir "/lib/modules/$version/updates/n52fd" 2>/dev/null || true
    depmod -a "$version"
    reload
    say "the kernel's own floppy driver is loaded again"
    ;;
"")
    [ "$(id -u)" -eq 0 ] || fail "run it as root (sudo): it installs packages and loads a driver"
    version=$(uname -r)
    grep -qs '/floppy\.ko' "/lib/modules/$version/modules.builtin" &&
        fail "this kernel has the floppy driver built in, not as a module: only a kernel built with CONFIG_BLK_DEV_FD_RAWCMD helps"
    out=$(mktemp -d)
    build "$version" "$out"
    install -D -m 644 "$out/floppy.ko" "/lib/modules/$version/$installed"
    rm -rf "$out"
    depmod -a "$version"
    reload
    [ "$(modinfo -n floppy)" = "/lib/modules/$version/$installed" ] ||
        fail "modprobe still finds $(modinfo -n floppy) first"
    say "loaded /lib/modules/$version/$installed; n52fd-image read /dev/fd0 can start"
    ;;
*)
    fail "usage: n52fd-floppy-rawcmd [--remove | --build VERSION DIR]"
    ;;
esac
