#!/usr/bin/env bash
# Configures and builds one processor's tree: tools/build.sh x86-64|x86-32 [extra cmake options].
# The tree goes to build/<processor>, or to $BUILD_DIR when set.
set -euo pipefail
cd "$(dirname "$0")/.."

processor=${1:?usage: tools/build.sh x86-64|x86-32 [cmake options]}
shift
dir=${BUILD_DIR:-build/$processor}
case "$processor" in
  x86-64) toolchain=() ;;
  x86-32) toolchain=(-DCMAKE_TOOLCHAIN_FILE=cmake/x86-32.cmake) ;;
  *) echo "build: unknown processor $processor" >&2; exit 2 ;;
esac

cmake -S . -B "$dir" -G Ninja -DVORMALIN_WERROR=ON "${toolchain[@]}" "$@" >/dev/null
ninja -C "$dir"
