#!/usr/bin/env bash
# Installs what is needed and builds the module with its runner for both processors.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/setup.sh
for processor in x86-64 x86-32; do
  tools/build.sh "$processor"
done
