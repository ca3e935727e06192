#!/usr/bin/env bash
# The C# binding on Mono: the library alone, the binding assembly with its
# entry declarations generated from exports.h, the host-side call frame, the
# NUnit tests (both failure routes) and the example, run through ctest.
set -euo pipefail
source "$(dirname "$0")/require.sh"
require mono mcs nunit-console cmake ninja
jobs=$(nproc)
cmake -S . -B build/csharp -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DLAYERBLEND_LIBRARY_ONLY=ON -DLAYERBLEND_CSHARP=ON >/dev/null
cmake --build build/csharp -j "$jobs"
ctest --test-dir build/csharp -j "$jobs" --output-on-failure
