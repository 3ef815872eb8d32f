#!/bin/sh
# Builds edge_probe against the korvel_core library of a build folder and runs it.
#   bench/probe/edge_probe.sh [-b BUILD_DIR] [-s SOURCE_DIR] SCENE.kvl [korvel options]
# BUILD_DIR defaults to build/ of this tree. For a build of another commit (say the base,
# to find the gaps before a change), give that commit's src/ as SOURCE_DIR: the probe is
# then compiled against its headers, with this tree's watertight test beside it.
set -e
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build="$root/build"
src="$root/src"
while [ $# -gt 0 ]; do
  case "$1" in
    -b) build=$2; shift 2 ;;
    -s) src=$2; shift 2 ;;
    *) break ;;
  esac
done
out="$build/edge_probe"
if [ ! -x "$out" ] || [ "$here/edge_probe.cpp" -nt "$out" ] || [ "$build/libkorvel_core.a" -nt "$out" ]; then
  shim=$(mktemp -d)
  mkdir -p "$shim/objects"
  cp "$root/src/objects/watertight.h" "$shim/objects/"
  extra=""
  [ -f "$src/objects/watertight.cpp" ] || extra="$root/src/objects/watertight.cpp"
  g++ -std=c++20 -O2 -Wall -Wextra -ffp-contract=off -I"$shim" -I"$src" "$here/edge_probe.cpp" $extra \
      "$build/libkorvel_core.a" -lpng -lpthread -ldl -o "$out"
  rm -rf "$shim"
fi
exec "$out" "$@"
