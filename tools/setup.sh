#!/usr/bin/env bash
# Installs what building and testing need, from Debian 12's packages. Run as root; a no-op when
# everything is there already.
set -euo pipefail

packages=(
  cmake ninja-build g++ g++-multilib   # both processors' compilers
  libboost-dev                         # property_tree's JSON reader
  googletest libgtest-dev              # GoogleTest, built from source for each processor
  libbenchmark-dev                     # Google Benchmark
  libbenchmark-dev:i386                # and for the x86-32 build (Multi-Arch: same)
  nlohmann-json3-dev                   # the runner's script reader (header-only, any processor)
  libpng-dev                           # the runner's PNG writer
  libpng-dev:i386                      # and for the x86-32 build (Multi-Arch: same)
  zlib1g-dev zlib1g-dev:i386           # its deflate, which the writer also calls itself
  libstb-dev                           # the tests' independent PNG decoder
  clang libclang-rt-14-dev             # libFuzzer and the sanitizer runtimes
  lib32asan8 lib32ubsan1               # gcc's 32-bit sanitizer runtimes
)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  # The i386 packages come from the i386 lists.
  dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
