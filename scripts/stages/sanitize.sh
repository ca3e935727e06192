#!/usr/bin/env bash
# The whole test suite under AddressSanitizer (with LeakSanitizer) and
# UndefinedBehaviorSanitizer, built with clang: the sanitized library is
# loaded by sanitized hosts and tests. Any report stops its test with a
# failure. The PE loader's tests also map the Windows Arm64 DLL (its code
# cannot run here, its headers, tables and pages are checked all the same).
set -euo pipefail
jobs=$(nproc)
cmake --preset windows-arm64 >/dev/null
cmake --build --preset windows-arm64 -j "$jobs"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DLAYERBLEND_SANITIZE=address,undefined -DLAYERBLEND_ARM64_DLL_BUILD="$PWD/build/windows-arm64" >/dev/null
cmake --build build/asan -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1:check_initialization_order=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build/asan -j "$jobs" --output-on-failure
