#!/usr/bin/env bash
# Installs what is needed, builds the module with its runner for both processors, and draws one
# of the examples.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/setup.sh
for processor in x86-64 x86-32; do
  tools/build.sh "$processor"
done

build/x86-64/vormalin --size 640x400 --out build/example.png examples/peacock.txt
echo "run: the picture is in build/example.png"
