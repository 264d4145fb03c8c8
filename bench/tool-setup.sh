# Sourced by the benchmarks of n52fd-image, from the project's folder:
# tool_setup NAME TARGET... builds the release preset's n52fd-image and
# the targets named, and sets build (the build folder), tool (n52fd-image)
# and work (a scratch folder n52fd-NAME.XXXXXX, removed at exit).
tool_setup() {
  local name=$1
  shift
  cmake --preset release >/dev/null
  cmake --build --preset release -j "${JOBS:-6}" --target n52fd-image "$@"
  build=$PWD/build/release
  tool=$build/imagetool/n52fd-image
  work=$(mktemp -d "${TMPDIR:-/tmp}/n52fd-$name.XXXXXX")
  trap 'rm -rf "$work"' EXIT
}
