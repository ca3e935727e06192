#!/usr/bin/env bash
# The concurrency test under ThreadSanitizer, built with clang: many threads
# calling the entry points at once on their own data (and on shared read-only
# views whose version word the host changes), and one thread initialising
# while others call entries that need no service. A reported race fails it.
set -euo pipefail
jobs=$(nproc)
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DLAYERBLEND_SANITIZE=thread >/dev/null
cmake --build build/tsan -j "$jobs" --target concurrency_tests
# Several repetitions give the scheduler more interleavings to try.
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ./build/tsan/tests/concurrency_tests --gtest_repeat=5 --gtest_brief=1
