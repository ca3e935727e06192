#!/usr/bin/env bash
# The library, hosts and tests built natively, and the whole suite run.
set -euo pipefail
jobs=$(nproc)
cmake -S . -B build/native -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build/native -j "$jobs"
ctest --test-dir build/native -j "$jobs" --output-on-failure
