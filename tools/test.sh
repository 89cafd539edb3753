#!/usr/bin/env bash
# Installs what is needed, builds both processors and runs every test on each, then the sanitizer
# and fuzzing runs (tools/harden.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

tools/setup.sh
jobs=$(nproc)

for processor in x86-64 x86-32; do
  echo "== $processor: build"
  tools/build.sh "$processor"
  echo "== $processor: test"
  ctest --test-dir "build/$processor" --output-on-failure -j "$jobs"
done

tools/harden.sh
