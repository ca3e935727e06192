#!/usr/bin/env bash
# The libFuzzer targets (clang, with AddressSanitizer and
# UndefinedBehaviorSanitizer), each run for a short fixed time from its
# committed seed corpus. A crash, sanitizer report or failed check stops the
# stage and leaves the input in build/fuzz/findings/.
#
# FUZZ_SECONDS sets the time per target (default 8); FUZZ_TARGETS picks
# targets (default: all). New inputs the fuzzer finds go to
# build/fuzz/corpus/<target>; the committed seeds stay as they are.
set -euo pipefail
jobs=$(nproc)
seconds=${FUZZ_SECONDS:-8}
targets=${FUZZ_TARGETS:-"fuzz_blends fuzz_rects fuzz_buffers fuzz_composite fuzz_psd"}
cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DLAYERBLEND_SANITIZE=address,undefined -DLAYERBLEND_FUZZ=ON >/dev/null
cmake --build build/fuzz -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
mkdir -p build/fuzz/findings
for t in $targets; do
  mkdir -p "build/fuzz/corpus/$t"
  log="build/fuzz/$t.log"
  if ! "build/fuzz/fuzz/$t" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
      -artifact_prefix="build/fuzz/findings/$t-" "build/fuzz/corpus/$t" "fuzz/corpus/$t" >"$log" 2>&1; then
    tail -n 40 "$log"
    echo "fuzz: $t found a problem; the input is in build/fuzz/findings/"
    exit 1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  echo "fuzz: $t: $runs inputs in $seconds s, no finding"
done
