#!/usr/bin/env bash
# Installs what is missing, then configures and builds into ./build.
#   scripts/build.sh [--target NAME]... [configure arguments]
# With --target only those targets (and what they need) are built; without,
# everything. The setup runs again only when scripts/setup.sh changed since it
# last succeeded, the configure step only when ./build is not configured yet
# or configure arguments are given (e.g. -DRUVED_DEBUG_INFO=split): ninja
# configures again by itself when a CMakeLists.txt changed.
set -euo pipefail
cd "$(dirname "$0")/.."
targets=()
while [ $# -gt 0 ] && [ "$1" = "--target" ]; do
  targets+=(--target "${2:?--target needs a name}")
  shift 2
done

setup_stamp=build/.setup-done
if [ ! "$setup_stamp" -nt scripts/setup.sh ]; then
  bash scripts/setup.sh
  mkdir -p build
  touch "$setup_stamp"
fi
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.ccache}"
# Paths relative to the checkout, so another clone of the same tree hits the cache.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
if [ $# -gt 0 ] || [ ! -f build/build.ninja ] || [ ! -f build/CMakeCache.txt ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
fi
cmake --build build "${targets[@]}"
