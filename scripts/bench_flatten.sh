#!/usr/bin/env bash
# Times `layerblend flatten` on generated 4096 x 4096 stacks (8 layers of
# about 80 Mpx, 32 layers of about 115 Mpx, 100 full-size layers) at one
# thread and at all hardware threads, with its --time breakdown, output size
# and peak memory, and against Krita and ImageMagick on the same files when
# they are installed (neither is needed by the tests). The stacks are made
# once by bench/make_flatten_stacks.py (seeded) in build/bench-stacks.
#
# The big documents (psb16k-rle, psb16k-zip: 16,000 x 16,000 PSBs of 6
# layers; psb64k: a 65,536 x 65,536 PSB of 4 layers; ora16k: a 16,384 x
# 16,384 OpenRaster file) are made once by bench/make_big_documents.py in
# build/big-docs (about 1.4 GB, 5 minutes) and timed when named, or all of
# them with --big.
#
#   bash scripts/bench_flatten.sh [--baseline REV] [--rounds N] [--big] [NAME ...]
#
# --baseline REV also builds the tool as it was at REV (in build/baseline-REV),
# times it in the same rounds and compares its pictures with this tool's,
# pixel for pixel (bench/same_pixels).
set -euo pipefail
cd "$(dirname "$0")/.."
baseline="" rounds=3 names=()
while [ $# -gt 0 ]; do
  case "$1" in
    --baseline) baseline=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --big) names+=(psb16k-rle psb16k-zip psb64k ora16k); shift ;;
    *) names+=("$1"); shift ;;
  esac
done
bash scripts/deps.sh
cmake -S . -B build/native -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/native -j "$(nproc)" --target layerblend_tool layerblend same_pixels
extra=()
if [ -n "$baseline" ]; then
  dir="build/baseline-$baseline"
  if [ ! -x "$dir/build/tools/layerblend/layerblend" ]; then
    rm -rf "$dir" && mkdir -p "$dir"
    git archive "$baseline" | tar -x -C "$dir"
    cmake -S "$dir" -B "$dir/build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$dir/build" -j "$(nproc)" --target layerblend_tool layerblend
  fi
  extra=(--baseline "$dir/build/tools/layerblend/layerblend" --same-pixels build/native/bench/same_pixels)
fi
mkdir -p build/bench-stacks build/big-docs
for name in "${names[@]:-layers8 layers32 layers100}"; do
  for n in $name; do
    case "$n" in
      psb*) [ -f "build/big-docs/$n.psb" ] || python3 bench/make_big_documents.py build/big-docs "$n" ;;
      ora16k) [ -f "build/big-docs/$n.ora" ] || python3 bench/make_big_documents.py build/big-docs "$n" ;;
      *) [ -f "build/bench-stacks/$n.ora" ] || python3 bench/make_flatten_stacks.py build/bench-stacks "$n" ;;
    esac
  done
done
lscpu | grep -E '^(Model name|CPU\(s\)|Flags)' | sed -E 's/^(Flags:).*/\1 '"$(grep -o -E 'avx512[a-z]*|avx2' /proc/cpuinfo | sort -u | tr '\n' ' ')"'/' || true
python3 bench/flatten_bench.py --tool build/native/tools/layerblend/layerblend --stacks build/bench-stacks --big build/big-docs \
  --rounds "$rounds" "${extra[@]}" ${names[@]+"${names[@]}"}
