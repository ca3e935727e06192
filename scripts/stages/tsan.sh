#!/usr/bin/env bash
# The concurrency test under ThreadSanitizer, built with clang: many threads
# calling the entry points at once on their own data (and on shared read-only
# views whose version word the host changes), and one thread initialising
# while others call entries that need no service; then the tool's threaded
# PNG writer and its flattener (decoding, bands and batches on threads, in
# the test's process and through the built tool). A reported race fails it.
set -euo pipefail
jobs=$(nproc)
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DLAYERBLEND_SANITIZE=thread >/dev/null
cmake --build build/tsan -j "$jobs" --target concurrency_tests layerblend_png_tests \
  layerblend_flatten_tests layerblend_tool_tests layerblend_tool
# Each test in a fresh process, so that the threads also race through the
# library's first use; repetitions give the scheduler more interleavings.
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
bin=./build/tsan/tests/concurrency_tests
tests=$("$bin" --gtest_list_tests | awk '/^[^ ]/ {suite=$1} /^  / {print suite $1}')
[ -n "$tests" ] || { echo "tsan: no concurrency tests found"; exit 1; }
for test in $tests; do
  for run in 1 2 3; do
    "$bin" --gtest_filter="$test" --gtest_brief=1
  done
done

# The PNG writer filters and deflates on worker threads: its tests
# encode every picture at several thread counts.
./build/tsan/documents/tests/layerblend_png_tests --gtest_brief=1

# The flattener in the test's process, and the built tool (itself under
# ThreadSanitizer: a race makes it fail, and with it the test) flattening on
# several threads (OpenRaster stacks and Photoshop documents).
./build/tsan/documents/tests/layerblend_flatten_tests --gtest_brief=1
./build/tsan/tools/layerblend/tests/layerblend_tool_tests --gtest_brief=1 \
  --gtest_filter='FlattenTest.*:PsdTest.*:*PsdRuleTest.*:ExtractTest.*:Cases/BadInputTest.*/FirstDamagedLayerInStackOrder'
