#!/usr/bin/env bash
# Builds the library and the benchmark, then runs it: layerblend's
# CompositeLayers per blend mode against pixman and the bandwidth limit, the
# row kernels per instruction set, the entries, the pixel-buffer utilities,
# and the peak memory of an 8-layer 2048 x 2048 composite. Extra arguments
# go to Google Benchmark (for example --benchmark_filter=2048), except
# --level=NAME[,NAME...] (base, sse41, avx2, avx512 or all), which adds
# layer passes at those levels of the row kernels, each paired with pixman
# in the same iterations. The table
# takes each figure as the fastest of five repetitions, except layerblend's
# layer pass: the median of paired differences of calls timed interleaved.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build/native -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/native -j "$(nproc)" --target layerblend_bench
lscpu | grep -E '^(Model name|CPU\(s\)|L2 cache|L3 cache)' || true
./build/native/bench/layerblend_bench --memory
./build/native/bench/layerblend_bench --benchmark_min_time=0.1 --benchmark_repetitions=5 "$@"
