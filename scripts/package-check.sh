#!/usr/bin/env bash
# Checks what a user gets: the release build installed into a scratch
# prefix, the Debian package built from it and unpacked, and both manual
# pages through groff and man. Writes nothing outside build/ and a scratch
# folder that is removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/release
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

failures=0
fail() {
  echo "package-check: $*" >&2
  failures=$((failures + 1))
}

echo "== release build"
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"

# The files of an installation, relative to its prefix.
expected=(
  bin/n52fd
  share/man/man1/n52fd.1.gz
  share/n52fd/n52demo.d88
  share/bash-completion/completions/n52fd
  bin/n52fd-image
  sbin/n52fd-floppy-rawcmd
  share/man/man1/n52fd-image.1.gz
  share/bash-completion/completions/n52fd-image
)
pages=(man/n52fd.1 man/n52fd-image.1)

check_tree() {
  local root=$1 what=$2 file
  for file in "${expected[@]}"; do
    [ -f "$root/$file" ] || fail "$what lacks $file"
  done
  for file in bin/n52fd bin/n52fd-image sbin/n52fd-floppy-rawcmd; do
    [ -f "$root/$file" ] || continue
    [ -x "$root/$file" ] || fail "$what: $file is not executable"
  done
}

echo "== install"
prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
check_tree "$prefix" "the installation"
version_line=$("$prefix/bin/n52fd" --version | head -n 1)
version=${version_line#n52fd }
[[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "n52fd --version starts with '$version_line', not 'n52fd X.Y.Z'"
if [ -x "$prefix/bin/n52fd-image" ]; then
  "$prefix/bin/n52fd-image" --version | head -n 1 | grep -qx "n52fd-image $version" ||
    fail "n52fd-image --version does not start with 'n52fd-image $version'"
fi

echo "== Debian package"
(cd "$build" && cpack -G DEB -B "$scratch/package" >"$scratch/cpack.log") || {
  cat "$scratch/cpack.log" >&2
  fail "cpack -G DEB failed"
}
shopt -s nullglob
debs=("$scratch"/package/*.deb)
shopt -u nullglob
if [ ${#debs[@]} -ne 1 ]; then
  fail "cpack made ${#debs[@]} .deb files, not one"
else
  deb=${debs[0]}
  echo "$(basename "$deb")"
  root=$scratch/root
  dpkg -x "$deb" "$root"
  check_tree "$root/usr" "the package"
  info=$(dpkg-deb -I "$deb")
  field() { printf '%s\n' "$info" | sed -n "s/^ $1: //p"; }
  [ "$(field Package)" = n52fd ] || fail "the package is named '$(field Package)', not n52fd"
  [ "$(field Version)" = "$version" ] || fail "the package version '$(field Version)' is not the program's $version"
  [ -n "$(field Maintainer)" ] || fail "the package has no maintainer"
  [ -n "$(field Section)" ] || fail "the package has no section"
  [ -n "$(field Description)" ] || fail "the package has no description"
  # Both programs are linked whole (static-pie): they need no library at
  # run time, so the package names none, and each must start without a
  # program interpreter and still load at a random address.
  [ -z "$(field Depends)" ] || fail "the package depends on '$(field Depends)', but its programs need no library"
  for program in "$root/usr/bin/n52fd" "$root/usr/bin/n52fd-image"; do
    if readelf -lW "$program" | grep -q 'INTERP'; then
      fail "$(basename "$program") needs the dynamic linker; it should be linked whole"
    fi
    readelf -hW "$program" | grep -q 'Type:[[:space:]]*DYN' ||
      fail "$(basename "$program") is not position-independent, so it would always load at one address"
  done
  echo "programs: linked whole, position-independent"
fi

echo "== manual pages"
for page in "${pages[@]}"; do
  if [ ! -f "$page" ]; then
    fail "$page is missing"
    continue
  fi
  # Any message at all is a fault: -ww turns every warning on.
  for preprocessors in "" "-t"; do
    messages=$(groff -ww -z $preprocessors -man "$page" 2>&1 >/dev/null) || fail "groff $preprocessors failed on $page"
    [ -z "$messages" ] || fail "groff -ww -z $preprocessors -man $page: $messages"
  done
done
for page in "${expected[@]}"; do
  [[ $page == share/man/* ]] || continue
  installed=$prefix/$page
  [ -f "$installed" ] || continue
  if ! MANWIDTH=80 MANPAGER=cat PAGER=cat man -l "$installed" >"$scratch/page.txt" 2>"$scratch/page.err"; then
    fail "man -l $page failed: $(cat "$scratch/page.err")"
    continue
  fi
  [ -s "$scratch/page.err" ] && fail "man -l $page: $(cat "$scratch/page.err")"
  name=$(basename "$page" .1.gz)
  grep -q "^NAME" "$scratch/page.txt" || fail "man -l $page shows no NAME section"
  grep -q "^ *$name - " "$scratch/page.txt" || fail "man -l $page does not name $name"
done

if [ "$failures" -ne 0 ]; then
  echo "package-check: $failures problem(s)" >&2
  exit 1
fi
echo "package-check: the installation, the package and the manual pages are as they should be"
