#!/usr/bin/env bash
# Configures and builds into build/ (or $BUILD_DIR): the whole tree, or only
# the targets given and what they need.
#
#   scripts/build.sh [TARGET...]
#
# CMake's own lines show the progress of both steps: the first configure
# alone takes a while.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
echo "build: configuring $build"
# Line tables only (-g1): backtraces and profiles name functions, files and
# lines, and the tree builds in two thirds of the time that full debug
# information takes.
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
if [ $# -gt 0 ]; then
  echo "build: building $*"
  cmake --build "$build" -j"$(nproc)" --target "$@"
else
  echo "build: building everything"
  cmake --build "$build" -j"$(nproc)"
fi
