#!/usr/bin/env bash
# The hardening runs of CI: the test suite under the address and undefined-behaviour sanitizers on
# both processors and under the thread sanitizer on x86-64 (it has no 32-bit runtime), the page
# fuzzer for a bounded time, and the fuzz corpus with its regression cases in every tree.
#
# Run after tools/setup.sh. Trees go to build/<prefix>asan-64, asan-32, tsan-64 and fuzz, the prefix
# from HARDEN_PREFIX. FUZZ_SECONDS sets the fuzzing time (60). Tests labelled exhaustive are left to
# the plain runs.
set -euo pipefail
cd "$(dirname "$0")/.."

prefix=${HARDEN_PREFIX:-}
fuzz_seconds=${FUZZ_SECONDS:-60}
jobs=$(nproc)

# A sanitizer's finding exits with a code of its own, apart from the program's 0, 1 and 2 and from
# a failed test's 1; the run stops at the first finding.
export ASAN_OPTIONS=exitcode=86:detect_stack_use_after_return=1:check_initialization_order=1
export UBSAN_OPTIONS=halt_on_error=1:exitcode=87:print_stacktrace=1
export TSAN_OPTIONS=halt_on_error=1:exitcode=88:second_deadlock_stack=1

sanitized=(-DVORMALIN_SANITIZE=address -DVORMALIN_BENCHMARKS=OFF)

for processor in x86-64 x86-32; do
  dir=build/${prefix}asan-${processor#x86-}
  echo "== [${SECONDS} s] $processor, address and undefined sanitizers: build"
  BUILD_DIR=$dir tools/build.sh "$processor" "${sanitized[@]}"
  echo "== [${SECONDS} s] $processor, address and undefined sanitizers: test"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" -LE exhaustive
done

dir=build/${prefix}tsan-64
echo "== [${SECONDS} s] x86-64, thread sanitizer: build"
BUILD_DIR=$dir tools/build.sh x86-64 -DVORMALIN_SANITIZE=thread -DVORMALIN_BENCHMARKS=OFF
# All of them, not only the render and command tests: the whole suite takes seconds.
echo "== [${SECONDS} s] x86-64, thread sanitizer: test"
ctest --test-dir "$dir" --output-on-failure -j "$jobs" -LE exhaustive

dir=build/${prefix}fuzz
echo "== [${SECONDS} s] x86-64, page fuzzer: build"
BUILD_DIR=$dir tools/build.sh x86-64 -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DVORMALIN_FUZZ=ON "${sanitized[@]}"

echo "== [${SECONDS} s] x86-64, page fuzzer: ${fuzz_seconds} s"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/corpus" "$work/found"
seeds=(fuzz/corpus/message fuzz/corpus/page)
[[ -d fuzz/regressions ]] && seeds+=(fuzz/regressions)
status=0
# New inputs go to the scratch corpus; the repository's directories are only read. A small stack
# makes a recursion fault show at a depth the test inputs reach.
(
  ulimit -s 256
  # Fake stacks for use after return cost the fuzzer a third of its speed; the tests keep them.
  export ASAN_OPTIONS=exitcode=86
  exec "$dir/fuzz/vormalin_fuzzer" -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=4096 -dict=fuzz/vormalin.dict -close_fd_mask=1 -print_final_stats=1 \
    -error_exitcode=77 -timeout_exitcode=78 -artifact_prefix="$work/found/" \
    "$work/corpus" "${seeds[@]}"
) 2>"$work/log" || status=$?
grep -E '^(stat::|Done )' "$work/log" || true
if ((status != 0)); then
  tail -n 60 "$work/log"
  case $status in
    86) reason="AddressSanitizer" ;;
    87) reason="UndefinedBehaviorSanitizer" ;;
    77) reason="a failed check, a crash or a leak" ;;
    78) reason="an input that took over 10 s" ;;
    *) reason="exit status $status" ;;
  esac
  echo "harden: the page fuzzer found $reason. The input, in base64, for fuzz/regressions/:" >&2
  for found in "$work"/found/*; do
    if [[ -e $found ]]; then echo "$(basename "$found"): $(base64 -w0 "$found")" >&2; fi
  done
  exit 1
fi

echo "== [${SECONDS} s] x86-64, page fuzzer: corpus and regression cases"
ctest --test-dir "$dir" --output-on-failure -L fuzz
echo "== [${SECONDS} s] hardening done"
